#pragma once

namespace tessaly::PostgresLibrary {

// libpq is opened the first time the PostgreSQL back-end calls it rather than linked: with its
// Kerberos, LDAP and TLS dependencies it kept about 2 MB of every program resident, and only a
// library synced through a PostgreSQL server ever calls it. The back-end calls the libpq
// functions by their own names; each is defined in PostgresLibrary.cpp and hands the call to the
// library's own.
//
// Whether the library could be opened (tried once per process; a failure is logged with the
// loader's reason). While it cannot, every libpq function answers as for a missing connection or
// result: a null pointer, 0 or nothing.
bool isAvailable();

// The library's own `name`, or null while it cannot be opened or lacks it.
void *entry(const char *name);

} // namespace tessaly::PostgresLibrary
