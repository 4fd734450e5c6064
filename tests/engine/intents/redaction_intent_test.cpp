/*
 * Checks the text form of a RedactionIntent: the enum name of the action, the quoted target, and
 * an unset type or page written as null with label false.
 */
#include "app/engine/redaction_intent.h"

#include <gtest/gtest.h>

using namespace mirvanto;

TEST(RedactionIntent, TextFormWritesAbsentValuesAsNull)
{
    EXPECT_EQ(
        toString(RedactionIntent{RedactionAction::reveal, QStringLiteral("John Smith")}),
        QStringLiteral("RedactionIntent(RedactionAction.reveal, \"John Smith\", type=null, label=false, page=null)"));
    EXPECT_EQ(toString(RedactionIntent{RedactionAction::redact, QStringLiteral("ssn"), QStringLiteral("SSN"), true, 3}),
              QStringLiteral("RedactionIntent(RedactionAction.redact, \"ssn\", type=SSN, label=true, page=3)"));
}
