#include "app/utils/error_reasons.h"

#include <cerrno>
#include <cstring>

namespace mirvanto {

namespace {

// The error numbers with a reason of their own, in the order they are looked for.
constexpr int kExplained[] = {ENOSPC, EDQUOT};

} // namespace

QString reasonForErrorCode(int code)
{
    switch (code) {
    case ENOSPC:
    case EDQUOT:
        return QString::fromLatin1(kDiskFullReason);
    default:
        return {};
    }
}

QString reasonInErrorText(const QString& failure)
{
    for (const int code : kExplained) {
        if (failure.contains(QString::fromLocal8Bit(std::strerror(code)), Qt::CaseInsensitive)) {
            return reasonForErrorCode(code);
        }
    }
    return {};
}

QString withReason(const QString& message, const QString& reason)
{
    return reason.isEmpty() ? message : message + QLatin1Char(' ') + reason;
}

} // namespace mirvanto
