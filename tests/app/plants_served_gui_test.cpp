// A plant created in the plants dialog of a running server is served to the workstations at
// once: its diary range and its LIMITS.INI, without a restart.
#include "dialogs/plants_dialog.h"
#include "karstell_client.h"
#include "support/running_app.h"

#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

namespace karstell {
namespace {

// Adds nothing to the running-app fixture; the test uses its app, ui and port members as they are.
class PlantsServedTest : public test::RunningAppFixture {};

TEST_F(PlantsServedTest, NewPlantIsServedAtOnce) {
    // The server is started before the plant exists, so the test shows that a new plant reaches a
    // server that is already running.
    startServer();
    TFo_Anlage dialog(app->ctx(), app->plants(), app->params(), app->users());
    dialog.show();
    // The scripted text answer is taken as the name asked for when the new-plant button is
    // clicked, so the list then holds the base plant and the new one.
    ui.textAnswers = {QString("Nordklärwerk")};
    dialog.btNeu()->click();
    ASSERT_EQ(dialog.plantList()->count(), 2);

    struct Replies {
        std::optional<client::Frame> info, config;
    };
    // Copied into a local so the client lambda captures a plain value and not the fixture.
    const quint16 serverPort = port;
    const Replies replies = test::runClient([serverPort] {
        Replies r;
        client::Connection c;
        std::string error;
        // A failed open returns both replies empty, which the assertion after the client run
        // reports.
        if (!c.open("127.0.0.1", serverPort, 5000, &error)) return r;
        r.info = c.request(client::RequestFrame{"@_ANL2", "15.03.2024", "DI", "", "", {}, {}}, 5000, &error);
        r.config = c.request(client::RequestFrame{"@_ANL2", "", "CA", "", "", {}, {}}, 5000, &error);
        return r;
    });
    ASSERT_TRUE(replies.info && replies.config);
    EXPECT_TRUE(replies.info->ok());
    const auto range = client::decodeRange(*replies.info);
    ASSERT_TRUE(range);
    TDateTime first = 0, today = 0;
    tryEncodeDate(2024, 1, 1, first);
    tryEncodeDate(2024, 3, 15, today);
    EXPECT_EQ(range->first, first);
    EXPECT_EQ(range->last, today);
    // 01.01. to 15.03.2024 is 31 + 29 + 15 = 75 days, since 2024 is a leap year.
    EXPECT_EQ(range->count, 75);
    EXPECT_TRUE(replies.config->ok());
    // The name is expected with ä as the single byte E4, not as UTF-8.
    EXPECT_NE(replies.config->data.find("Teilanlage=Nordkl\xE4rwerk"), std::string::npos) << replies.config->data;
}

}  // namespace
}  // namespace karstell
