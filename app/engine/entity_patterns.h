#pragma once

#include <QLatin1String>
#include <QList>
#include <QRegularExpression>
#include <QString>

namespace mirvanto {

// Category codes carried in RedactionIntent::type (case-sensitive).
namespace category {
inline constexpr QLatin1String name{"Name"};
inline constexpr QLatin1String email{"Email"};
inline constexpr QLatin1String phone{"Phone"};
inline constexpr QLatin1String ssn{"SSN"};
inline constexpr QLatin1String date{"Date"};
inline constexpr QLatin1String dob{"DOB"};
inline constexpr QLatin1String address{"Address"};
inline constexpr QLatin1String ein{"EIN"};
inline constexpr QLatin1String card{"Card"};
inline constexpr QLatin1String passport{"Passport"};
inline constexpr QLatin1String mrn{"MRN"};
inline constexpr QLatin1String insuranceId{"InsuranceID"};
// Companions: tried only together with Name and Address respectively.
inline constexpr QLatin1String capsName{"CAPS_NAME"};
inline constexpr QLatin1String cityStateZip{"CityStateZip"};
inline constexpr QLatin1String piiAll{"PII_ALL"};
inline constexpr QLatin1String collisionResolve{"COLLISION_RESOLVE"};
} // namespace category

// Tally categories: the keys under which every engine box is recorded and
// counted in the "Redact all PII" summary.
namespace tally {
inline constexpr QLatin1String names{"names"};
inline constexpr QLatin1String ssn{"ssn"};
inline constexpr QLatin1String phone{"phone"};
inline constexpr QLatin1String email{"email"};
inline constexpr QLatin1String address{"address"};
inline constexpr QLatin1String dob{"dob"};
inline constexpr QLatin1String ein{"ein"};
inline constexpr QLatin1String card{"card"};
inline constexpr QLatin1String passport{"passport"};
inline constexpr QLatin1String mrn{"mrn"};
inline constexpr QLatin1String insuranceId{"insurance_id"};
inline constexpr QLatin1String accountNumber{"account_number"};
inline constexpr QLatin1String driversLicense{"drivers_license"};
inline constexpr QLatin1String unclassified{"unclassified"};
} // namespace tally

struct TallyCategory {
    QString key;
    QString summaryLabel; // empty for unclassified, which is counted under "Other"
};

// The fourteen tally categories in their fixed summary order.
const QList<TallyCategory>& tallyCategories();

// What a pattern's shape cannot tell, checked on its match: a card number of
// other than sixteen digits needs a valid check digit (Luhn), and a phone
// number written with its country code holds 8 to 15 digits. True for every
// other category code. Every use of a pattern that counts or boxes values
// applies it, so that what is counted is what is boxed.
bool passesValueCheck(QStringView code, QStringView matched);

// The table's Address pattern, for the label search of addresses.
const QRegularExpression& streetAddressPattern();

// One entry of the engine's pattern table.
struct EntityPattern {
    QString code;
    QRegularExpression regex;
};

} // namespace mirvanto
