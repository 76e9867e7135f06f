#pragma once

// The artifact's redaction-safe recognised text and lines are, on every screenshot without a
// redaction, the very text and lines of the screenshot row: storing them again took a third of
// the library file. Such a copy is stored as an empty blob, a value the text columns never hold
// otherwise (NULL keeps its meaning of "nothing safe"), and every reader turns it back into the
// screenshot's value. Only a writer that has just written the screenshot's value, or that
// compares with it in the same statement, stores the blob; a change of the screenshot's text or
// lines rewrites the artifact's copies through the update trigger, so the blob never outlives
// the value it stands for.

// What a copy equal to its screenshot's value is stored as.
#define TESSALY_SAFE_COPY_MARK "x''"

// The stored safe column `safe` of artifact row `artifact`, read back: the screenshot row
// `screenshot`'s column `plain` where the mark stands.
#define TESSALY_SAFE_COPY(artifact, safe, screenshot, plain)                                                  \
    "CASE WHEN typeof(" artifact ".\"" safe "\") = 'blob' THEN " screenshot ".\"" plain "\" ELSE " artifact       \
    ".\"" safe "\" END"

#define TESSALY_SAFE_SEARCH_TEXT(artifact, screenshot)                                                         \
    TESSALY_SAFE_COPY(artifact, "safeSearchText", screenshot, "ocrText")
#define TESSALY_SAFE_OCR_LINES(artifact, screenshot)                                                           \
    TESSALY_SAFE_COPY(artifact, "safeOcrLinesJSON", screenshot, "ocrLinesJSON")

// The assignments that store the mark in place of the safe text and lines of an artifact row
// (the statement's own row) that equal its screenshot's, for an UPDATE of
// "screenshot_intelligence_artifact".
#define TESSALY_SAFE_COPY_COMPACT(safe, plain)                                                                 \
    "\"" safe "\" = CASE WHEN typeof(\"" safe "\") = 'text' AND \"" safe "\" = (SELECT s.\"" plain              \
    "\" FROM \"screenshot\" AS s WHERE s.\"id\" = \"screenshot_intelligence_artifact\".\"screenshotId\") THEN " \
    TESSALY_SAFE_COPY_MARK " ELSE \"" safe "\" END"
#define TESSALY_SAFE_COPIES_COMPACT                                                                            \
    TESSALY_SAFE_COPY_COMPACT("safeSearchText", "ocrText")                                                     \
    ", " TESSALY_SAFE_COPY_COMPACT("safeOcrLinesJSON", "ocrLinesJSON")
