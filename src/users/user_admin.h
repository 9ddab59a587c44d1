// The rules of the users and rights dialogs, without widgets: the dialogs call these and
// show what they return; tests drive them with a scripted operator.
#pragma once

#include "users/user_tables.h"

#include <QStringList>

namespace karstell {

class ServerContext;

class UserAdmin {
public:
    UserAdmin(ServerContext& ctx, UserStore& store) : ctx_(ctx), store_(store) {}

    // Names of the used entries in table order.
    QStringList names() const;
    // Level shown for a list row: 1..4 (0 and values above 4 show 4).
    int shownLevel(int row) const;
    // "Neuer Benutzer": returns the new row or -1.
    int newUser();
    // "Benutzer löschen" (asks first): true when deleted.
    bool deleteUser(int row);
    // "Kennwort ändern": true when stored.
    bool changePassword(int row);
    // Level box: item 0 (blank) or anything invalid stores 4.
    void setLevel(int row, int item);
    // "Zurück": rewrites USER.TGB.
    void close();

private:
    int tableIndex(int row) const;

    ServerContext& ctx_;
    UserStore& store_;
};

class RightsAdmin {
public:
    RightsAdmin(ServerContext& ctx, UserStore& store) : ctx_(ctx), store_(store) {}

    // Function names of the slots up to the first unused one.
    QStringList names() const;
    // Level shown for a slot: 1..4 (0 and values above 4 show 1).
    int shownLevel(int slot) const;
    void setLevel(int slot, int level);
    // Rewrites RECHTE.TGB and tells the workstations ("Rechte", kind USER) when any is
    // connected.
    void close();

private:
    ServerContext& ctx_;
    UserStore& store_;
};

}  // namespace karstell
