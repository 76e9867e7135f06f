/*
 * Opens libpq at run time and defines, under libpq's own names, the functions the back-end calls.
 * The shared object is opened once, entry() looks a symbol up in it, and each function made by
 * TESSALY_LIBPQ keeps the pointer it got in a static of its own. The first call of a function
 * therefore pays for its lookup, and the first of all for the opening; later calls go straight
 * through the pointer. A failure is kept the same way, as null, and not tried again by that
 * function.
 */
#include "Platform/Cloud/Postgres/PostgresLibrary.h"

#include "Core/Logging.h"

#include <libpq-fe.h>

#include <dlfcn.h>

namespace tessaly::PostgresLibrary {

namespace {

TESSALY_LOGGING_CATEGORY(lcPostgres, "cloud")

void *library()
{
    // The initialiser runs once, and threads that arrive meanwhile wait for it, so concurrent
    // first calls share one dlopen. A null handle is kept too: a libpq installed later is noticed
    // only by a new process.
    static void *const handle = [] {
        // RTLD_NOW makes an unresolvable function fail here instead of at some later call.
        // RTLD_LOCAL keeps libpq's names, which the functions below share, out of the global
        // scope. RTLD_NODELETE keeps the code mapped, so the stored pointers stay valid.
        void *opened = dlopen("libpq.so.5", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!opened)
            qCCritical(lcPostgres) << "libpq could not be loaded:" << dlerror();
        return opened;
    }();
    return handle;
}

} // namespace

bool isAvailable()
{
    return library() != nullptr;
}

void *entry(const char *name)
{
    void *handle = library();
    // Searched through the handle, not the global scope: that could find the function of the same
    // name defined below, which would then call itself without end.
    void *found = handle ? dlsym(handle, name) : nullptr;
    // Without a handle the failed opening has been logged already.
    if (handle && !found)
        qCCritical(lcPostgres) << "libpq has no" << name;
    return found;
}

} // namespace tessaly::PostgresLibrary

// Every libpq function the back-end calls, with the signature of libpq-fe.h: looked up once, then
// called. Without the library the answer is the type's empty value (null, 0, nothing).
#define TESSALY_LIBPQ(Ret, name, params, args)                                                          \
    extern "C" Ret name params                                                                          \
    {                                                                                                   \
        using Result = Ret;                                                                             \
        static const auto own = reinterpret_cast<decltype(&name)>(tessaly::PostgresLibrary::entry(#name)); \
        if (!own)                                                                                       \
            return Result();                                                                            \
        return own args;                                                                                \
    }

// Each signature must agree with the declaration in libpq-fe.h, or the definition conflicts with
// it. Without the library PQntuples, for one, answers int(), so a loop over rows ends at 0; for
// PQclear the empty value is void(), which a void function may return.
TESSALY_LIBPQ(PGconn *, PQconnectStartParams, (const char *const *keywords, const char *const *values, int expand_dbname), (keywords, values, expand_dbname))
TESSALY_LIBPQ(PostgresPollingStatusType, PQconnectPoll, (PGconn * conn), (conn))
TESSALY_LIBPQ(PQconninfoOption *, PQconndefaults, (void), ())
TESSALY_LIBPQ(void, PQconninfoFree, (PQconninfoOption * connOptions), (connOptions))
TESSALY_LIBPQ(void, PQfinish, (PGconn * conn), (conn))
TESSALY_LIBPQ(ConnStatusType, PQstatus, (const PGconn *conn), (conn))
TESSALY_LIBPQ(PGTransactionStatusType, PQtransactionStatus, (const PGconn *conn), (conn))
TESSALY_LIBPQ(char *, PQerrorMessage, (const PGconn *conn), (conn))
TESSALY_LIBPQ(int, PQsocket, (const PGconn *conn), (conn))
TESSALY_LIBPQ(int, PQbackendPID, (const PGconn *conn), (conn))
TESSALY_LIBPQ(int, PQconnectionNeedsPassword, (const PGconn *conn), (conn))
TESSALY_LIBPQ(PQnoticeProcessor, PQsetNoticeProcessor, (PGconn * conn, PQnoticeProcessor proc, void *arg), (conn, proc, arg))
TESSALY_LIBPQ(PGresult *, PQexec, (PGconn * conn, const char *query), (conn, query))
TESSALY_LIBPQ(PGresult *, PQprepare, (PGconn * conn, const char *stmtName, const char *query, int nParams, const Oid *paramTypes), (conn, stmtName, query, nParams, paramTypes))
TESSALY_LIBPQ(PGresult *, PQexecPrepared,
    (PGconn * conn, const char *stmtName, int nParams, const char *const *paramValues, const int *paramLengths, const int *paramFormats, int resultFormat),
    (conn, stmtName, nParams, paramValues, paramLengths, paramFormats, resultFormat))
TESSALY_LIBPQ(int, PQsendQueryPrepared,
    (PGconn * conn, const char *stmtName, int nParams, const char *const *paramValues, const int *paramLengths, const int *paramFormats, int resultFormat),
    (conn, stmtName, nParams, paramValues, paramLengths, paramFormats, resultFormat))
TESSALY_LIBPQ(PGresult *, PQgetResult, (PGconn * conn), (conn))
TESSALY_LIBPQ(int, PQconsumeInput, (PGconn * conn), (conn))
TESSALY_LIBPQ(PGnotify *, PQnotifies, (PGconn * conn), (conn))
TESSALY_LIBPQ(int, PQenterPipelineMode, (PGconn * conn), (conn))
TESSALY_LIBPQ(int, PQexitPipelineMode, (PGconn * conn), (conn))
TESSALY_LIBPQ(int, PQpipelineSync, (PGconn * conn), (conn))
TESSALY_LIBPQ(PGpipelineStatus, PQpipelineStatus, (const PGconn *conn), (conn))
TESSALY_LIBPQ(ExecStatusType, PQresultStatus, (const PGresult *res), (res))
TESSALY_LIBPQ(char *, PQresultErrorField, (const PGresult *res, int fieldcode), (res, fieldcode))
TESSALY_LIBPQ(int, PQntuples, (const PGresult *res), (res))
TESSALY_LIBPQ(char *, PQgetvalue, (const PGresult *res, int tup_num, int field_num), (res, tup_num, field_num))
TESSALY_LIBPQ(int, PQgetlength, (const PGresult *res, int tup_num, int field_num), (res, tup_num, field_num))
TESSALY_LIBPQ(int, PQgetisnull, (const PGresult *res, int tup_num, int field_num), (res, tup_num, field_num))
TESSALY_LIBPQ(char *, PQcmdTuples, (PGresult * res), (res))
TESSALY_LIBPQ(void, PQclear, (PGresult * res), (res))
TESSALY_LIBPQ(void, PQfreemem, (void *ptr), (ptr))

#undef TESSALY_LIBPQ
