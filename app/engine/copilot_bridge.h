#pragma once

#include "app/engine/command_replies.h"
#include "app/engine/completeness.h"
#include "app/engine/entity_patterns.h"
#include "app/engine/intent_result.h"
#include "app/engine/label_search.h"
#include "app/engine/redaction_intent.h"
#include "app/utils/ordered_string_set.h"
#include "app/utils/rect.h"
#include "app/workspace/ocr_result.h"
#include "app/workspace/page_canvas_handle.h"

#include <QCoroTask>
#include <QDate>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <utility>

namespace mirvanto {

class AiService;

namespace names {
struct NameRun;
struct PropagationSets;
struct NameWordForms;
} // namespace names

// Boxes the engine found for a page whose canvas was not on screen; parallel
// lists, entry i of each describing one box (page-image pixels, radians).
struct PagePendingRects {
    QList<double> angles;
    QStringList labels;
    QList<Rect> rects;
};

// The engine boxes to burn into a page on export; parallel lists.
struct PageExportRects {
    QList<double> angles;
    QList<Rect> rects;
};

// An officer name that was also found in a civilian role, with the pages
// (insertion order) on which that happened.
struct NameCollision {
    QString name;
    QList<int> pages;
};

// The detection state of the one open document and the one entry point of
// the detection engine. Pages are 0-based everywhere in the engine; boxes are
// in page-image pixels (origin top-left, y downward).
//
// The engine is split by concern over the .cpp files of this folder; each
// concern's private members are declared in its own block below.
class CopilotBridge final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CopilotBridge)
    Q_PROPERTY(bool isExecuting READ isExecuting NOTIFY isExecutingChanged)

public:
    // Whether the language model is ready; without a source it is asked of
    // the AiService given to setAiService, and without either it is not.
    using ModelReadiness = std::function<bool()>;
    // Whether the full-line redaction style is chosen (else precision).
    using FullLineStyle = std::function<bool()>;
    using Today = std::function<QDate()>;

    explicit CopilotBridge(ModelReadiness isModelReady = {}, QObject* parent = nullptr);
    // The workspace's bridge: names and readiness from `aiService`, the
    // redaction style from RedactionSettings::instance().
    explicit CopilotBridge(AiService& aiService, QObject* parent = nullptr);
    ~CopilotBridge() override;

    void setModelReadiness(ModelReadiness isModelReady);
    void setFullLineStyleSource(FullLineStyle isFullLine);
    // The date "today" for the date-of-birth plausibility test (default: the local date).
    void setTodaySource(Today today);
    // The language-model service that extracts person names for the name
    // command; without one (null) names are found by rules alone.
    void setAiService(AiService* service) { m_aiService = service; }

    // Hand-over from the workspace; each setter replaces the bridge's own list.
    void setCanvasKeys(const QList<PageCanvasKeyPtr>& keys);
    void setPageTexts(const QStringList& texts);
    void setPageOcrElements(const QList<QList<OcrElement>>& wordsPerPage);
    void setPageOcrLines(const QList<QList<OcrElement>>& linesPerPage);
    void setPageImagePaths(const QList<std::optional<QString>>& paths);

    // Takes (and forgets) the boxes that wait for a page's canvas.
    PagePendingRects consumePendingRects(int page);
    // The page's export boxes in the order found, without those the user removed.
    PageExportRects getExportRects(int page) const;
    // Everything the export of a page burns, with its angles: the export
    // records the user did not remove, the boxes waiting for the page's
    // canvas, every active engine box of its canvas when mounted, and the
    // drawn boxes the user kept. Equal rectangles count once (the first
    // occurrence, in that order, gives the angle). What the screen shows
    // black is a subset of this, and a box the user revealed or removed is
    // not in it.
    PageExportRects exportBoxes(int page) const;
    // The number of export records of a page, removed boxes included.
    int exportRectCount(int page) const;
    // "Redact all PII" has been started on this document.
    bool allCategoriesRun() const { return m_allCategoriesRun; }
    void clearExportRectsForPage(int page);
    const QSet<int>& clearedPages() const { return m_clearedPageSet; }
    QList<int> incompletePages() const;
    const QStringList& completenessWarnings() const { return m_completenessWarnings; }

    // The canvas callbacks: the user removed, restored or asks about an engine box.
    void removeRect(int page, const Rect& rect);
    void restoreRect(int page, const Rect& rect);
    bool isRectRemoved(int page, const Rect& rect) const;
    // What a screen reader is told an engine box holds: the summary's name of
    // the category that first delivered it ("SSN", "Name"; "Other" for one no
    // category claims), empty for a box the engine did not make.
    QString rectCategory(int page, const Rect& rect) const;

    void resetForNewDocument();
    bool hasActiveDocument() const;
    bool isExecuting() const { return m_isExecuting; }

    // Carries out one command on the open document and answers the chat's
    // reply. onProgress receives (step, total, text) from long commands.
    // Without an open document it answers so and changes nothing.
    QCoro::Task<IntentResult> executeIntent(RedactionIntent intent, IntentProgress onProgress);

signals:
    void isExecutingChanged(bool executing);

private:
    friend class CopilotBridgeTestAccess;
    friend struct names::NameWordForms;

    struct PendingBox {
        Rect rect;
        QString label;
    };

    // Insertion-ordered set of boxes.
    class RectSet {
    public:
        bool insert(const Rect& rect);
        bool contains(const Rect& rect) const;
        const QList<Rect>& values() const { return m_values; }
        bool isEmpty() const { return m_values.isEmpty(); }
        void remove(const Rect& rect);

    private:
        QList<Rect> m_values;
        QSet<QString> m_keys;
    };

    // A predicate on (matched text, context text): may the match be used?
    using ContextFilter = std::function<bool(const QString& matched, const QString& context)>;

    // One value a line box covers in full-line style: the words of one match
    // on its line.
    struct LineValue {
        Rect rect; // the union of the value's words (the line box without words)
        QString text; // the value as recognised
        QString category; // tally category; empty until the batch is delivered
    };

    // One value among some boxes of a page: the boxes of one match, boxes
    // over the same text, or one value of a line box.
    struct CoveredValue {
        QString category; // the tally category that covers most of it
        QString text; // the value as recognised, for a reply's bullet
    };

    // --- Detection state and the delivery rule (detection_state.cpp) ---
    static QString rectKey(int page, const Rect& rect);
    double angleForRect(int page, const Rect& rect) const;
    QList<double> anglesFor(int page, const QList<Rect>& rects) const;
    void recordExportRect(int page, const Rect& rect);
    void tagRects(int page, const QList<Rect>& rects, const QString& category);
    // The canvas of a page while it is on screen, else null.
    PageCanvasHandle* canvasOnScreen(int page) const;
    // Delivers one batch of boxes to a page (onto its canvas when on screen,
    // else pending), tags and records every box for export, and returns the
    // number delivered. Labels of delivered boxes join terms when given.
    int deliverBatch(int page, const QList<Rect>& rects, const QStringList& labels, const QString& category,
                     OrderedStringSet* terms);
    void setIsExecuting(bool executing);
    // Adds boxes a delivery found black already to the command's count of
    // values already covered (m_alreadyCovered).
    void noteAlreadyCovered(int page, const QList<Rect>& rects, const QString& category);

    // --- Export records that follow the canvas (export_boxes.cpp) ---
    // The engine boxes whose active flag is on, whether or not the user
    // removed them (a removed box that is on comes back black on restore).
    QList<Rect> switchedOnRects(const PageCanvasHandle& canvas);
    // After a toggle of a page's canvas: boxes it switched on are tagged and
    // recorded as a delivered batch is; boxes it switched off leave the
    // export records, so what was revealed is readable in the export.
    void recordToggle(int page, const QList<Rect>& onBefore, const QList<Rect>& onAfter, const QString& category);
    // The number of values the boxes cover: boxes of one pattern match (a
    // phone number read as two words, a card as four) count once.
    int valueCount(int page, const QList<Rect>& rects) const;
    // The value a box belongs to (the key of one box of it); boxes joined by
    // one match, or found by two matches, share it.
    QString valueKeyOf(const QString& key) const;
    void joinValues(const QString& key, const QString& otherKey);
    // Words of a page delivered together and standing next to each other on
    // one line ("Mary Ann Smith") make one value.
    // With `category`, the page's boxes already of that category join the
    // batch's words too: a name word a later pass finds beside one already
    // boxed ("Van" before "Houten") is part of that person's value.
    void joinAdjacentWords(int page, const QList<OcrElement>& words, const QList<Rect>& rects,
                           const QString& category = {});
    // The values the boxes of a page cover, in the order of their first box.
    // With a category, a line box stands for its values of that category
    // only (when it has any).
    QList<CoveredValue> coveredValues(int page, const QList<Rect>& rects,
                                      const std::optional<QString>& category = std::nullopt) const;
    // Adds the values' texts to a command's terms: "(555) 123-4567" once, not
    // its two words.
    static void addValueTerms(const QList<CoveredValue>& values, OrderedStringSet& terms);
    // Records what a line box covers, under the category of its batch.
    void recordLineValues(int page, const Rect& line, QList<LineValue> values, const QString& category);

    bool isModelReady() const;
    bool isFullLineStyle() const;
    QDate today() const;
    void storeAngles(const QList<QList<OcrElement>>& elementsPerPage);

    // --- Entity patterns and categories (entity_patterns.cpp) ---
    // The fourteen patterns in their fixed order, compiled once per process.
    static const QList<EntityPattern>& entityPatterns();
    // The pattern of a code, or null for a code without one.
    static const QRegularExpression* entityPattern(QAnyStringView code);
    // The command's own pattern plus its companion (CAPS_NAME, CityStateZip).
    static QList<QRegularExpression> patternSetFor(const std::optional<QString>& type);
    static QString tallyCategory(const RedactionIntent& intent);
    // The tally category of the entity pattern that a text begins with (the
    // longest such match), or none: "(555) 201-9921" is a phone number.
    // `length` receives the match's length in UTF-16 units.
    static std::optional<QString> tallyOfValueText(const QString& text, qsizetype* length = nullptr);

    // --- Word normalisation (text_normalisation.cpp) ---
    static QString cleanOcrWord(const QString& text);
    static QString stripAccents(const QString& text);
    static bool isStopWord(const QString& word);

    // --- Negative-context filters (context_filters.cpp) ---
    // The filter of a command type, or an empty function for a type without one.
    ContextFilter contextFilterFor(const std::optional<QString>& type) const;
    static bool isDobPlausible(const QString& text, const QDate& today);

    // --- Mapping matches to word boxes (word_mapping.cpp) ---
    // In full-line style the values each line box covers are added to
    // `lineValues` (line box key -> values) when it is given.
    void matchRegexToWords(const QRegularExpression& pattern, const QList<OcrElement>& lines,
                           const QList<OcrElement>& words, QList<Rect>& boxes, QStringList& labels,
                           const ContextFilter& filter, int page,
                           QHash<QString, QList<LineValue>>* lineValues = nullptr);
    struct EntityScan {
        bool any = false;
        bool atStart = false; // some match starts at offset 0
        qsizetype maxEnd = 0; // greatest match end over every entity pattern, UTF-16 units
    };
    EntityScan scanEntities(const QString& text) const;

    // --- Box making for text and patterns (box_making.cpp) ---
    int createAdHocRects(const RedactionIntent& intent, const QRegularExpression* pattern, OrderedStringSet& terms);
    void freeTextBoxes(const QString& target, const QList<OcrElement>& words, const QList<OcrElement>& lines,
                       QList<Rect>& boxes, QStringList& labels, QHash<QString, QList<LineValue>>& lineValues,
                       int page) const;
    // The words of a free-text target of two or more words that are not
    // covered instance by instance on the pages the command acts on: a word
    // no black box covers anywhere ("Iyer" of "Meera Iyer" when only "Meera"
    // is boxed), and every instance the search found where a word stays
    // readable, recognised forms included ("Meera Lyar" on page 2 with only
    // "Meera" black). Empty when all is black, and for a one-word target.
    QList<TypedWordCoverage> uncoveredTargetWords(const RedactionIntent& intent) const;

    // --- Name pipeline (name_redaction.cpp; rule stages in name_candidates.cpp,
    //     name_propagation.cpp, name_collisions.cpp) ---
    // Told "Detecting names (page <n>/<total>)" before each page is sent to the model.
    using NameSubProgress = std::function<void(const QString& text)>;
    // Runs the whole name pipeline; answers the number of values delivered.
    // The names it newly covers join `terms` when given. Boxes go only to the
    // page `pageLimit` names when it is given.
    QCoro::Task<int> executeGemmaNameRedaction(NameSubProgress onNameSubProgress, OrderedStringSet* terms = nullptr,
                                               std::optional<int> pageLimit = std::nullopt);
    QCoro::Task<void> addModelNameCandidates(names::NameRun& run, NameSubProgress onNameSubProgress);
    int redactConfirmedNames(const names::NameRun& run, const names::PropagationSets& sets);
    // Boxes every word of the values of name fields that are still confirmed,
    // each name whole.
    int redactLabelledNames(const names::NameRun& run, const names::PropagationSets& sets);
    int propagateNameWords(const names::PropagationSets& sets);
    int finalConfirmedEntitySweep(const names::PropagationSets& sets);
    int redactCollisionsOnCivilianPages();
    // Boxes the given words of a page (labelled with their recognised text)
    // as names; the names newly covered join m_nameTerms when it is set.
    int deliverNameBoxes(int page, const QList<OcrElement>& words, const QList<int>& indices);
    // Whether some name the last name run kept visible as an officer's
    // stands readable, all its words, on a page the command acts on.
    bool officerNameLeftVisible() const;
    // The warning block of a name reply; none without collisions.
    std::optional<QString> buildCollisionWarning() const;
    const NameCollision* nameCollision(const QString& name) const;
    // Redacts a collision name on every page except on rows naming a rank or a badge.
    IntentResult resolveCollision(const QString& name);

    // --- Label search (label_values.cpp, field_values.cpp, role_values.cpp) ---
    // Boxes the values beside the target's form labels on every page.
    int createLabelAdHocRects(const RedactionIntent& intent, OrderedStringSet& terms);
    // Boxes the values of the insurance-number fields of every page ("Member
    // ID: RFC-88412-09"), tallied as insurance IDs.
    int createInsuranceFieldRects(OrderedStringSet& terms);
    // "redact the emergency contact" where a page reads "Emergency contact:
    // Sarah Whitaker, (555) 201-9921": the values of that label, not its
    // words. None when no page carries the target as a label.
    std::optional<IntentResult> redactLabelValues(const RedactionIntent& intent);
    // One value beside a label, cut into the values it holds ("Sarah
    // Whitaker, (555) 201-9921"), each under the tally category it counts in.
    static QList<LabelValuePiece> splitLabelValue(const QList<OcrElement>& words, const QList<int>& valueWords);
    // A person named by their role ("the witness"): every label of the role
    // on the pages the command acts on, with the words of its value (only
    // the words of the person's name when `nameOnly`). A label with no
    // value, or no name in it, comes with no words.
    struct RoleValue {
        int page = 0;
        QString label;
        QList<int> words;
    };
    QList<RoleValue> roleValues(const QString& role, bool nameOnly) const;
    // "redact the witness's name", "reveal the patient's name": the name
    // the role's label gives, never every name.
    IntentResult executeRoleName(const RedactionIntent& intent);
    // Whether a label of the role, with a value, stands on a page the
    // command acts on.
    bool roleNamedOnAPage(const QString& role) const;

    // --- Roles typed in lower case (typed_roles.cpp) ---
    // Whether a word typed in lower case ("hartigan") stands on the pages
    // the command acts on as part of a person's name ("Maeve Hartigan"), or
    // is boxed as one: then it is that person, never a role whose label's
    // value ("HARTIGAN: I was at the corner.") would be meant.
    bool typedRoleIsANameOnThePages(const QString& typed) const;
    // Whether a role word typed in lower case stands only in running text
    // before a name ("The field adjuster Rui Tavares called."); asked when
    // no label names the role.
    bool roleNamedOnlyInRunningText(const QString& typed) const;
    // The name a label of the role gives ("Marisol Quintero" for the parent
    // of "Parent/Guardian: Marisol Quintero"), or none.
    std::optional<QString> roleHoldersName(const QString& role) const;
    // Pieces of a label's value with a list of people cut into one piece a
    // person ("Ingrid Solberg, Tomasz Nowicki" is two).
    static QList<LabelValuePiece> splitNameLists(const QList<OcrElement>& words, const QList<LabelValuePiece>& pieces);

    // --- Addresses written over several lines (address_lines.cpp) ---
    // Boxes, on every page the command acts on, the lines that continue an
    // address above or below the line its patterns find, tallied as addresses.
    int createAddressLineRects(OrderedStringSet& terms);

    // --- Phone fields (phone_fields.cpp) ---
    // Boxes, on every page the command acts on, the numbers of phone fields
    // in shapes the phone pattern does not take ("Tel. 555-0148", "Fax: 020
    // 7946 0958"), tallied as phone numbers.
    int createPhoneFieldRects(OrderedStringSet& terms);

    // --- Completeness check and column inference (completeness.cpp) ---
    InferredRows remediateByColumnInference(const QString& type, const QRegularExpression& pattern);
    // The warnings of every page that still falls short, joined by "\n";
    // each is also kept in completenessWarnings.
    std::optional<QString> checkEntityCompleteness(const QString& type, const QRegularExpression& pattern,
                                                   const InferredRows& inferred);
    // A warning for every insurance identifier that a page shows after its
    // label but that no box of the page's export covers; joined by "\n" and
    // kept in completenessWarnings.
    std::optional<QString> checkInsuranceIdCoverage();

    // --- Counting what the boxes cover (findings.cpp) ---
    // What the black engine boxes of some pages cover, one per value, each
    // value under one tally category, with the pages it is on.
    struct Findings {
        QMap<QString, int> values; // tally category -> values
        QMap<QString, QSet<int>> pages; // tally category -> 0-based pages
        int total = 0;
    };
    // The engine boxes a page shows or will show black and exports now.
    QList<Rect> blackEngineBoxes(int page) const;
    Findings findingsOf(const QList<std::pair<int, QList<Rect>>>& boxesPerPage) const;
    // The boxes of a page whose text no other black engine box still covers
    // (a word switched off under a line box that stays black is not readable).
    QList<Rect> withoutStillCovered(int page, const QList<Rect>& rects) const;
    Findings currentFindings() const;
    // "\n• Name: 3" for each category with values, in the summary's order.
    static QStringList findingsLines(const Findings& findings, bool withPages);
    IntentResult reportFindings(const RedactionIntent& intent) const;

    // --- Reveals (reveal.cpp) ---
    // Switches off, on every page the command acts on (shown or not), the
    // boxes the reveal names; a box that also covers a value of another
    // category still meant to be black stays. Answers the revealed boxes per
    // page and the number of values kept covered.
    struct RevealOutcome {
        QList<std::pair<int, QList<Rect>>> revealed;
        int keptValues = 0;
        OrderedStringSet terms;
    };
    // With `namedKeys`, the boxes named are exactly those (rect keys).
    RevealOutcome revealBoxes(const RedactionIntent& intent, const QSet<QString>* namedKeys = nullptr);
    QList<Rect> revealOnCanvas(int page, PageCanvasHandle& canvas, const RedactionIntent& intent,
                               OrderedStringSet& terms, int& keptValues, const QSet<QString>* namedKeys = nullptr);
    IntentResult executeReveal(const RedactionIntent& intent);

    // --- A person's value (owned_values.cpp) ---
    IntentResult executeOwnedField(const RedactionIntent& intent);

    // --- Command execution (command_execution.cpp) ---
    // The page a command is limited to (0-based), installed in m_pageLimit
    // only while that command runs on the event loop. Another command may
    // start at any await of this one, so the limit is taken out before every
    // co_await (suspend) and put back after it (resume); the previous limit
    // comes back when the scope ends.
    class PageLimitScope {
    public:
        PageLimitScope(CopilotBridge* bridge, std::optional<int> limit)
            : m_bridge(bridge)
            , m_limit(limit)
            , m_previous(bridge->m_pageLimit)
        {
            resume();
        }
        ~PageLimitScope() { suspend(); }
        void suspend()
        {
            if (m_bridge)
                m_bridge->m_pageLimit = m_previous;
        }
        void resume()
        {
            if (m_bridge)
                m_bridge->m_pageLimit = m_limit;
        }
        Q_DISABLE_COPY_MOVE(PageLimitScope)

    private:
        QPointer<CopilotBridge> m_bridge;
        std::optional<int> m_limit;
        std::optional<int> m_previous;
    };
    // The 0-based page a command names, or none for every page.
    static std::optional<int> pageLimitOf(const RedactionIntent& intent);
    // The number of pages of the open document.
    int pageCount() const;
    bool actsOnPage(int page) const { return !m_pageLimit || *m_pageLimit == page; }
    QCoro::Task<IntentResult> executeListIntent(RedactionIntent intent);
    QCoro::Task<IntentResult> executeIntentInner(RedactionIntent intent, IntentProgress onProgress = {},
                                                 NameSubProgress onNameSubProgress = {});
    int countInRawTexts(const RedactionIntent& intent, const QRegularExpression* pattern) const;
    static QString buildConfirmation(const RedactionIntent& intent, int count, int total, const QStringList& terms);

    // --- Review pass (review.cpp) ---
    // Burns the current boxes of every page on screen into its image,
    // recognises it again and reports where the target can still be read.
    QCoro::Task<IntentResult> executeReview(RedactionIntent intent);
    static QString reviewMessage(const QString& target, const QList<int>& reviewed, const QList<int>& flagged,
                                 const QList<int>& notReviewed);

    // --- Redact-all batch (redact_all.cpp) ---
    QCoro::Task<IntentResult> executeAllCategories(RedactionIntent intent, IntentProgress onProgress);
    // Empties the detection records of the pages the batch acts on and
    // restores the removed boxes and cleared pages there; returns how many
    // were restored.
    int resetForBatch();
    // Records every box active on a shown canvas and every pending box as an
    // export box, so the export burns what the screen shows.
    void recordVisibleBoxesForExport();
    // `changed`: the batch covered something that was not black before it.
    QString batchSummary(const RedactionIntent& intent, const Findings& findings, int restored,
                         const QStringList& warnings, bool changed) const;
    // The rect keys of the engine boxes black on the pages a command acts on.
    QSet<QString> blackEngineBoxKeys() const;
    // The category records as they were before a batch reset them.
    struct KeptCategories {
        QHash<QString, QString> categories;
        QHash<QString, QSet<QString>> sources;
        QHash<QString, QString> values;
    };
    KeptCategories keptCategories() const;
    // Gives the boxes still black on the batch's pages that no step of the
    // batch tagged again the category records they had before it.
    void restoreKeptCategories(const KeptCategories& kept);

    // Fields, in the order of the detection state.
    ModelReadiness m_isModelReady;
    FullLineStyle m_isFullLine;
    Today m_today;
    bool m_isExecuting = false;
    int m_runningCommands = 0; // commands between their start and end; isExecuting while above 0
    QMap<int, bool> m_pageComplete;
    bool m_allCategoriesRun = false;
    QSet<std::pair<int, int>> m_stitchedLines; // (page, line index)
    QList<PageCanvasKeyPtr> m_canvasKeys;
    QStringList m_completenessWarnings;
    QList<NameCollision> m_nameCollisions;
    // The names the last name run kept visible (officers, roster staff), as
    // matched in the text.
    QStringList m_exemptNames;
    AiService* m_aiService = nullptr;
    QStringList m_pageTexts;
    QList<QList<OcrElement>> m_pageOcrElements;
    QList<QList<OcrElement>> m_pageOcrLines;
    QList<std::optional<QString>> m_pageImagePaths;
    QMap<int, QList<PendingBox>> m_pendingRects;
    QMap<int, RectSet> m_exportRects;
    QHash<QString, QString> m_rectCategories; // rect key -> tally category; the first one stays
    QHash<QString, double> m_ocrAngles; // rect key -> radians
    QSet<QString> m_removedRectKeys;
    QSet<int> m_clearedPageSet;
    // rect key -> key of another box of the same value (followed to the
    // value's own key by valueKeyOf); a box without an entry is a value of its own.
    QHash<QString, QString> m_valueOfRect;
    // rect key -> every tally category whose command delivered the box; a
    // reveal of one category leaves on a box another still holds black.
    QHash<QString, QSet<QString>> m_rectSources;
    // 0-based page the command running right now is limited to; set only
    // through PageLimitScope, and none whenever the event loop runs.
    std::optional<int> m_pageLimit;
    // Values a command found again that were already shown black (or wait
    // for their page), so nothing new was delivered for them.
    int m_alreadyCovered = 0;
    // The boxes behind m_alreadyCovered, per page; emptied when a command
    // sets the count back to 0.
    QMap<int, QList<Rect>> m_alreadyCoveredBoxes;
    // rect key -> the text the box was delivered for (the first one stays).
    QHash<QString, QString> m_rectLabels;
    // rect key of a line box (full-line style) -> the values it covers.
    QHash<QString, QList<LineValue>> m_lineValues;
    // Where the name pipeline's deliveries list the names they cover; set
    // only while its steps after the model run (no await in between).
    OrderedStringSet* m_nameTerms = nullptr;

    // Memo of scanEntities by text; the results depend on the text alone.
    mutable QHash<QString, EntityScan> m_entityScanMemo;
};

} // namespace mirvanto
