#pragma once

#include "Core/Result.h"

#include <QString>

struct sqlite3;

namespace tessaly {

// The accounts of the embedded cloud container, synchronous on a given connection of its
// database (the record store calls them on its own thread).
namespace ContainerAccounts {

// The container's default account, made (with a random name) at the container's first open, so
// that two libraries on one container folder are one user's two machines. Connections racing
// to make it agree on one.
Result<QString> defaultAccount(sqlite3 *db);

// Makes sure `name` is a user of the container (sign in); an error for an invalid name.
Result<void> ensureUser(sqlite3 *db, const QString &name);

// Account names are non-empty UTF-8 of at most 255 bytes without NUL or control characters,
// and never the placeholder that stands for whoever is signed in.
bool isValidUserName(const QString &name);

} // namespace ContainerAccounts
} // namespace tessaly
