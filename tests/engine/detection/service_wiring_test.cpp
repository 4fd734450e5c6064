/*
 * Checks how a CopilotBridge is wired to an AiService and to the global redaction settings.
 * Readiness is read from the service the bridge was built with or was given later. The label of an
 * ad hoc rectangle follows the RedactionSettings style.
 */
#include "support/copilot_bridge_test_access.h"
#include "support/fake_model_runtime.h"
#include "support/page_fixture.h"

#include "app/preferences/redaction_settings.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace mirvanto;
using namespace mirvanto::test;
using Access = CopilotBridgeTestAccess;

namespace {

TEST(BridgeWiring, ReadinessFollowsTheModelService)
{
    QTemporaryDir dir;
    auto runtime = std::make_shared<test::FakeModelRuntime>();
    // A service built from plain options over the fake runtime has no model loaded, so a bridge
    // over it must report not ready.
    AiService unloaded(AiServiceOptions{runtime, dir.path(), {}, {}});
    CopilotBridge viaService(unloaded);
    EXPECT_FALSE(Access::isModelReady(viaService));

    std::unique_ptr<AiService> ready = test::makeReadyAiService(runtime, dir.path());
    ASSERT_TRUE(ready->isReady());
    CopilotBridge workspaceBridge(*ready);
    EXPECT_TRUE(Access::isModelReady(workspaceBridge));

    // A default-constructed bridge has no service; it turns ready only once setAiService points it
    // at a ready one.
    CopilotBridge later;
    EXPECT_FALSE(Access::isModelReady(later));
    later.setAiService(ready.get());
    EXPECT_TRUE(Access::isModelReady(later)) << "without a readiness source the service is asked";
}

TEST(BridgeWiring, RedactionStyleComesFromTheSettings)
{
    QTemporaryDir dir;
    std::unique_ptr<AiService> ai = test::makeReadyAiService(std::make_shared<test::FakeModelRuntime>(), dir.path());
    CopilotBridge bridge(*ai);
    PageBuilder page;
    page.line(QStringLiteral("Patient John Smith"));
    bridge.setPageOcrElements({page.words});
    bridge.setPageOcrLines({page.lines});

    RedactionSettings& settings = RedactionSettings::instance();
    // RedactionSettings is a process-wide instance, so the style is saved here and written back at
    // the end to leave later tests unaffected.
    const RedactionStyle saved = settings.style;
    // Each call resets the bridge first, so rects pending from the previous style cannot leak into
    // the labels read back for page 0.
    const auto labelsFor = [&] {
        bridge.resetForNewDocument();
        OrderedStringSet terms;
        Access::createAdHocRects(bridge, RedactionIntent{RedactionAction::redact, QStringLiteral("Smith")}, nullptr,
                                 terms);
        return bridge.consumePendingRects(0).labels;
    };
    settings.style = RedactionStyle::fullLine;
    // With fullLine the label is the whole OCR line; with precision it is only the matched word.
    EXPECT_EQ(labelsFor(), QStringList{"Patient John Smith"});
    settings.style = RedactionStyle::precision;
    EXPECT_EQ(labelsFor(), QStringList{"Smith"});
    settings.style = saved;
}

} // namespace
