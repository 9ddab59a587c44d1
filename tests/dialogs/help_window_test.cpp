/*
 * Tests the help window and its index reader against a hilfe.ini written for each test. A topic
 * needs both a [files] and a [list] entry, reading stops at kMaxHelpTopics, and a missing topic
 * file clears the view with a message. A missing configuration, or one with number=0, shows no
 * topics. Two further tests check the help index shipped in the source tree and the RTF-to-text
 * conversion.
 */
#include "dialogs/help_window.h"

#include "support/test_env.h"

#include <QListWidget>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace karstell {
namespace {

class HelpWindowTest : public ::testing::Test {
protected:
    void writeIni(const QByteArray& content) { test::writeFile(env.path("hilfe.ini"), content); }
    QStringList titles(const TFo_Hilfe& window) const {
        QStringList out;
        for (int i = 0; i < window.topicList()->count(); ++i) out << window.topicList()->item(i)->text();
        return out;
    }

    test::TestEnv env;
};

TEST_F(HelpWindowTest, TopicsNeedTitleAndFileAndTheIndexIsCutToTheLastTopic) {
    test::writeFile(env.path("eins.txt"), "Erstes Thema");
    test::writeFile(env.path("drei.htm"), "<html><body><b>Drittes</b> Thema</body></html>");
    // Entry 2 has a title but no file, so it is dropped and two topics remain. index=2 lands on
    // row 1, the last remaining topic, Online-Daten, whose HTML is shown as rich text.
    writeIni(
        "[files]\r\nnumber=3\r\nindex=2\r\nentry1=eins.txt\r\nentry3=drei.htm\r\n"
        "[list]\r\nentry1=Einleitung\r\nentry2=Ohne Datei\r\nentry3=Online-Daten\r\n");
    TFo_Hilfe window(env.ui, env.dir());
    EXPECT_EQ(window.windowTitle(), " Hilfe ");
    window.show();
    EXPECT_EQ(titles(window), (QStringList{"Einleitung", "Online-Daten"}));
    EXPECT_EQ(window.topicList()->currentRow(), 1);
    EXPECT_EQ(window.textView()->toPlainText(), "Drittes Thema");
    EXPECT_TRUE(window.textView()->toHtml().contains("font-weight"));  // shown as rich text

    window.topicList()->setCurrentRow(0);
    // lb1Click loads the topic of the current row, here eins.txt shown as plain text, without any
    // message.
    window.lb1Click();
    EXPECT_EQ(window.textView()->toPlainText(), "Erstes Thema");
    EXPECT_TRUE(env.ui.messages.isEmpty());
}

TEST_F(HelpWindowTest, AtMostTwentyTopicsAreRead) {
    // number=25 asks for more than the limit: only the first kMaxHelpTopics are listed, the last
    // being "Thema 20" at row 19, and topic 1 is shown first.
    QByteArray files = "[files]\r\nnumber=25\r\n";
    QByteArray list = "[list]\r\n";
    for (int n = 1; n <= 25; ++n) {
        files += "entry" + QByteArray::number(n) + "=t" + QByteArray::number(n) + ".txt\r\n";
        list += "entry" + QByteArray::number(n) + "=Thema " + QByteArray::number(n) + "\r\n";
        test::writeFile(env.path("t" + QString::number(n) + ".txt"), "Text " + QByteArray::number(n));
    }
    writeIni(files + list);
    TFo_Hilfe window(env.ui, env.dir());
    window.show();
    ASSERT_EQ(window.topicList()->count(), kMaxHelpTopics);
    EXPECT_EQ(window.topicList()->item(19)->text(), "Thema 20");
    EXPECT_EQ(window.textView()->toPlainText(), "Text 1");
}

TEST_F(HelpWindowTest, MissingTopicFileClearsTheViewWithAMessage) {
    test::writeFile(env.path("da.txt"), "Vorhanden");
    writeIni("[files]\r\nnumber=2\r\nentry1=da.txt\r\nentry2=fehlt.rtf\r\n[list]\r\nentry1=Da\r\nentry2=Fehlt\r\n");
    TFo_Hilfe window(env.ui, env.dir());
    window.show();
    EXPECT_EQ(window.textView()->toPlainText(), "Vorhanden");
    window.topicList()->setCurrentRow(1);
    window.lb1Click();
    EXPECT_TRUE(window.textView()->toPlainText().isEmpty());
    // Exactly one message is expected, because loading the first topic raised none.
    EXPECT_EQ(env.ui.messages, QStringList{"Keine Hilfe zu diesem Thema vorhanden !"});
}

TEST_F(HelpWindowTest, NoConfigurationLeavesTheWindowEmpty) {
    TFo_Hilfe window(env.ui, env.dir());
    window.show();
    EXPECT_EQ(window.topicList()->count(), 0);
    // number=0 counts as no topics even with entries present, and it raises no message.
    writeIni("[files]\r\nnumber=0\r\nentry1=x.txt\r\n[list]\r\nentry1=X\r\n");
    window.hide();
    window.show();
    EXPECT_EQ(window.topicList()->count(), 0);
    EXPECT_TRUE(env.ui.messages.isEmpty());
}

TEST(HelpText, TheShippedHelpListsTopicsThatExist) {
    // KARSTELL_SOURCE_DIR points the test at the shipped help. Every listed topic file must read
    // non-empty, and the first title is fixed.
    const HelpIndex index = readHelpIndex(QStringLiteral(KARSTELL_SOURCE_DIR "/help/hilfe.ini"));
    ASSERT_TRUE(index.configured);
    ASSERT_FALSE(index.topics.empty());
    for (const HelpTopic& topic : index.topics) {
        EXPECT_FALSE(test::readFile(topic.file).isEmpty()) << topic.title.toStdString();
    }
    EXPECT_EQ(index.topics.front().title, "Betrieb als Dienst");
}

TEST(HelpText, RtfBecomesPlainText) {
    const QByteArray rtf =
        "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red255\\green0\\blue0;}"
        "{\\*\\generator Writer;}\\f0\\fs20 Online-Daten \\b wichtig\\b0\\par\r\n"
        "Gr\\'fc\\'dfe: 5 \\{x\\} \\\\ ok\\par\\u8364?\\tab Ende}";
    EXPECT_EQ(rtfToPlainText(rtf), QString::fromUtf8("Online-Daten wichtig\nGrüße: 5 {x} \\ ok\n€\tEnde"));
    // Input cut off inside an escape loses the unfinished escape but keeps the text before it.
    EXPECT_EQ(rtfToPlainText("{\\rtf1 unvollst\\'"), QString("unvollst"));
}

}  // namespace
}  // namespace karstell
