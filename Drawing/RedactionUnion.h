#pragma once

#include <QString>

#include <optional>

namespace tessaly {

// Two edits of one screenshot's annotations that met in a sync conflict. The edit that wins keeps
// its strokes, and every redaction of the other edit that it does not hold is added after them,
// so that neither machine's redaction is ever undone by the other's edit.
//
// A redaction is a redact stroke, a stroke of a tool this version does not know (a newer
// version's redaction) or an element that does not read as a stroke at all. Two redactions are
// the same when their tool, points (x and y) and mask agree, whatever their id, style or colour:
// the same redaction held by both sides, or restyled on one, is never doubled. An added
// redaction whose id a kept stroke already has (one redaction moved on one side only) gets an id
// made from its own and its geometry, the same on every machine. Elements that do not read as
// strokes all count as one: the winner gains a single element that is no stroke (null), which
// every reader takes as unreadable annotations and so as redacted.
struct RedactionUnion {
    // The merged annotations text: `kept` itself, unchanged, when nothing was added.
    std::optional<QString> annotationsJSON;
    // How many of the other edit's redactions were added.
    int added = 0;

    // `kept` (the winner's text) with the redactions of `other`. A kept text that is not an
    // array of strokes is returned unchanged: it already counts as redacted everywhere, and a
    // newer version may still read it.
    static RedactionUnion of(const std::optional<QString> &kept, const std::optional<QString> &other);
};

} // namespace tessaly
