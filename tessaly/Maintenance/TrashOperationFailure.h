#pragma once

#include <QCoreApplication>
#include <QString>

#include <cstdint>
#include <exception>
#include <optional>

namespace tessaly {

// Why the last Trash operation failed, as the Trash window shows it: a headline and what the
// user can do now. Built from the first error of the operation; a cancelled operation (the
// store went away while it waited) gives none, since there is nothing the user could do.
struct TrashOperationFailure {
    Q_DECLARE_TR_FUNCTIONS(TrashOperationFailure)

public:
    QString title;
    QString nextStep;

    static std::optional<TrashOperationFailure> emptyTrash(std::exception_ptr error);
    static std::optional<TrashOperationFailure> deleteItems(int64_t count, std::exception_ptr error);
    static std::optional<TrashOperationFailure> restore(int64_t count, std::exception_ptr error);

    static bool isCancellation(std::exception_ptr error);
    static QString nextStepFor(std::exception_ptr error);

    friend bool operator==(const TrashOperationFailure &, const TrashOperationFailure &) = default;
};

} // namespace tessaly
