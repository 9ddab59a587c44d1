// The plant list as the server holds it: names and diary extents of plants 1..99, the
// archive directory of the rolling daily archives, and the plant worked on last.
#pragma once

#include "base/tdatetime.h"

#include <QString>
#include <QStringList>

#include <array>
#include <functional>

namespace karstell {

struct PlantEntry {
    QString name;         // at most 20 characters
    int recordCount = 0;  // records of DATA32.TGB
    TDateTime firstDate = 0;
    TDateTime lastDate = 0;
};

struct PlantTable {
    static constexpr int kMaxPlants = 99;
    static constexpr int kNameLength = 20;

    std::array<PlantEntry, 101> entries{};  // by plant number 1..100
    int count = 0;                          // PlantCount
    // The names as the plants dialog lists them (entry n-1 = plant n), also used for the
    // archive file names.
    QStringList names;
    QString archiveDirectory;  // Sicherung-365, with a trailing '/'
    QString currentDirName = QStringLiteral("@_ANL1");

    // Called after every load of the names (the plant list at start and at the day change,
    // the names reread, a plant created): the plants dialog follows the list while it is
    // open.
    std::function<void()> namesLoaded;
    void notifyNamesLoaded() const {
        if (namesLoaded) namesLoaded();
    }
};

}  // namespace karstell
