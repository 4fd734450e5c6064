#pragma once

#include "app/utils/service_errors.h"

#include <QCoroTask>
#include <QSettings>
#include <QString>

#include <functional>
#include <memory>

namespace mirvanto {

enum class RedactionStyle {
    precision, // only the matched words are covered; the default
    fullLine, // the whole recognised line that holds a match is covered
};

// "RedactionStyle.precision" or "RedactionStyle.fullLine".
QString toString(RedactionStyle style);

inline constexpr auto kRedactionStyleKey = "redaction_style";
inline constexpr auto kDeleteOriginalAfterExportKey = "delete_original_after_export";

// The preference store failed to write.
class PreferenceStoreError final : public ServiceError {
public:
    using ServiceError::ServiceError;
};

// The two redaction settings, kept in the preference store. Fields change at
// once when set, before they are stored, so every reader sees the new value
// even while it is being written.
class RedactionSettings final {
public:
    using StoreFactory = std::function<std::unique_ptr<QSettings>()>;

    // The process's instance over the application's preference store.
    static RedactionSettings& instance();

    explicit RedactionSettings(StoreFactory openStore);
    Q_DISABLE_COPY_MOVE(RedactionSettings)

    RedactionStyle style = RedactionStyle::precision;
    bool deleteOriginalAfterExport = false;

    QCoro::Task<void> init();
    // Throws PreferenceStoreError when storing fails; the field keeps the new value.
    QCoro::Task<void> setStyle(RedactionStyle newStyle);
    QCoro::Task<void> setDeleteOriginalAfterExport(bool value);

private:
    void loadDeleteOriginal(QSettings& store);
    void store(const char* key, const QVariant& value);

    StoreFactory m_openStore;
};

} // namespace mirvanto
