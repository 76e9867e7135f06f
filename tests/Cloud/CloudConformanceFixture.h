/*
 * Gives the conformance tests a fresh back-end with one zone ready, and short ways to build
 * records and save them. A test makes a record with screenshot, saving wraps it in a request, and
 * modify sends it to the database that db picks by user and scope, waiting for the answer. save
 * and saveResult sit on top of modify for a single record: the first fails the test on an error,
 * the second hands the error back to be examined. All of them work on the one back-end that SetUp
 * makes, so nothing may be called before it.
 */
#pragma once

#include "tests/Cloud/CloudBackendUnderTest.h"

#include "Platform/Cloud/CloudDatabase.h"

#include "tests/support/TaskWait.h"

#include <gtest/gtest.h>

namespace tessaly::test {

// The conformance suite's fixture and the few helpers its instantiations share. Every back-end
// instantiates the one suite (INSTANTIATE_TEST_SUITE_P(Backends, CloudConformance, ...)) in its
// own test executable.

inline const QString kAlice = QStringLiteral("alice");
inline const QString kBob = QStringLiteral("bob");
inline const QString kZone = QStringLiteral("Screenshots");

inline CloudZoneID myZone()
{
    return CloudZoneID { kZone };
}

// The record is only built here; it reaches the cloud once it is sent through modify or one of the
// save helpers.
inline CloudRecord screenshot(const QString &name, int64_t width = 100, CloudZoneID zone = myZone())
{
    CloudRecord record(QStringLiteral("Screenshot"), CloudRecordID { name, zone });
    record.setValue(QStringLiteral("width"), width);
    record.setValue(QStringLiteral("source"), QStringLiteral("unknown"));
    return record;
}

inline CloudModifyRequest saving(std::vector<CloudRecord> records,
    CloudSavePolicy policy = CloudSavePolicy::ifServerRecordUnchanged, bool atomic = true)
{
    CloudModifyRequest request;
    request.recordsToSave = std::move(records);
    request.savePolicy = policy;
    request.atomic = atomic;
    return request;
}

class CloudConformance : public ::testing::TestWithParam<CloudBackendFactory> {
protected:
    void SetUp() override
    {
        // The zone is made in Alice's private database alone. A test that saves to another user's
        // private database has to create the zone there first.
        backend = GetParam().make();
        ASSERT_TRUE(wait(db(kAlice).saveZone(myZone())).ok());
    }

    CloudDatabase &db(const QString &user, CloudDatabaseScope scope = CloudDatabaseScope::privateScope)
    {
        CloudService &service = backend->as(user);
        return scope == CloudDatabaseScope::privateScope ? service.privateDatabase()
                                                         : service.sharedDatabase();
    }

    CloudResult<CloudModifyResults> modify(const QString &user, CloudModifyRequest request,
        CloudDatabaseScope scope = CloudDatabaseScope::privateScope)
    {
        return wait(db(user, scope).modifyRecords(std::move(request)));
    }

    // Saves and gives the saved record; fails the test otherwise.
    CloudRecord save(const QString &user, CloudRecord record,
        CloudSavePolicy policy = CloudSavePolicy::ifServerRecordUnchanged)
    {
        auto result = modify(user, saving({ std::move(record) }, policy));
        EXPECT_TRUE(result.ok()) << (result.ok() ? "" : qPrintable(result.error().description()));
        if (!result.ok())
            return {};
        // The request succeeding as a whole does not mean the record was saved, so its own result
        // is checked too. One record was sent, hence index 0.
        auto &saved = result->saveResults.at(0).second;
        EXPECT_TRUE(saved.ok()) << (saved.ok() ? "" : qPrintable(saved.error().description()));
        return saved.ok() ? saved.value() : CloudRecord {};
    }

    CloudResult<CloudRecord> saveResult(const QString &user, CloudRecord record,
        CloudSavePolicy policy = CloudSavePolicy::ifServerRecordUnchanged,
        CloudDatabaseScope scope = CloudDatabaseScope::privateScope)
    {
        auto result = modify(user, saving({ std::move(record) }, policy), scope);
        // Both levels of failure come back as one result: an error of the whole request here, the
        // record's own outcome below.
        if (!result.ok())
            return result.error();
        return result->saveResults.at(0).second;
    }

    std::unique_ptr<CloudBackendUnderTest> backend;
};

} // namespace tessaly::test
