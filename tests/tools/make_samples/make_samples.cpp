// Writes sample documents full of made-up personal data into a folder, for
// trying the application by hand and for screenshots:
//
//   build/tests/tools/make_samples [folder]     (default: ./mirvanto-samples)
//
// medical-record.pdf   two text pages (QPdfWriter), names, dates, SSN, phone
// tax-form-scan.png    a 300-dpi scan-like page image (grey, slightly tilted)
// police-report.jpg    a page photo as JPEG
// intake-form.png      a form whose labels stand above their values
// insurance-card.png   an insurance card block with member and group numbers
// witness-statement.png  a narrative with curled apostrophes and a witness list
// All names, numbers and addresses are invented.

#include "support/page_images.h"
#include "support/text_pdf.h"

#include <QDir>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextStream>

#include <cstdio>

using mirvanto::test::pointsAt300Dpi;
using mirvanto::test::TextPage;

namespace {

const QStringList kMedicalPage1{
    QStringLiteral("Riverside Family Clinic — Patient Summary"),
    QStringLiteral(""),
    QStringLiteral("Patient: Jonathan A. Whitaker"),
    QStringLiteral("Date of birth: 03/14/1979"),
    QStringLiteral("SSN: 123-45-6789"),
    QStringLiteral("Phone: (555) 201-4477"),
    QStringLiteral("Email: jon.whitaker@example.com"),
    QStringLiteral("Address: 742 Evergreen Terrace, Springfield, IL 62704"),
    QStringLiteral(""),
    QStringLiteral("Visit 11/02/2025: follow-up for hypertension."),
    QStringLiteral("Attending physician: Dr. Maria Gonzalez"),
};

const QStringList kMedicalPage2{
    QStringLiteral("Medication list"),
    QStringLiteral(""),
    QStringLiteral("Lisinopril 10 mg daily — prescribed by Dr. Maria Gonzalez"),
    QStringLiteral("Emergency contact: Sarah Whitaker, (555) 201-9921"),
    QStringLiteral("Insurance member ID: RFC-88412-09"),
    QStringLiteral("Card on file: 4111 1111 1111 1111"),
};

bool writeMedicalRecord(const QString& path)
{
    const double step = pointsAt300Dpi(12) * 1.7;
    return mirvanto::test::writeTextPdf(path,
                                        {mirvanto::test::linesFrom({250, 300}, step, kMedicalPage1),
                                         mirvanto::test::linesFrom({250, 300}, step, kMedicalPage2)},
                                        {QPageSize(QPageSize::Letter), 300, std::nullopt,
                                         static_cast<int>(pointsAt300Dpi(12)),
                                         QStringLiteral("Medical record (sample)")});
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("mirvanto-samples");
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "Cannot create %s\n", qPrintable(folder));
        return 1;
    }
    QTextStream out(stdout);
    int failures = 0;

    const QString pdf = QDir(folder).filePath(QStringLiteral("medical-record.pdf"));
    if (writeMedicalRecord(pdf)) {
        out << pdf << Qt::endl;
    } else {
        ++failures;
    }

    TextPage tax;
    tax.addLines({QStringLiteral("Form 1040 — U.S. Individual Income Tax Return 2025"), QString(),
                  QStringLiteral("Your first name and middle initial: Emily R."),
                  QStringLiteral("Last name: Castellano"), QStringLiteral("Your social security number: 987-65-4321"),
                  QStringLiteral("Home address: 1600 Lakeview Drive, Apt 4B, Madison, WI 53703"),
                  QStringLiteral("Phone: 608-555-0142"), QStringLiteral("Email: emily.castellano@example.org"),
                  QString(), QStringLiteral("Wages, salaries, tips: $58,210.00")},
                 QPointF(220, 400), pointsAt300Dpi(12));
    const QString scan = tax.tilted(1.2, QPointF(1275, 1650)).save(folder, QStringLiteral("tax-form-scan.png"));
    if (!scan.isEmpty()) {
        out << scan << Qt::endl;
    } else {
        ++failures;
    }

    TextPage report;
    report.addLines({QStringLiteral("Metro Police Department — Incident Report #2025-11873"), QString(),
                     QStringLiteral("Reporting party: Daniel Okafor, DOB 07/22/1990"),
                     QStringLiteral("Contact: (555) 310-7788, daniel.okafor@example.net"),
                     QStringLiteral("Location: 55 Harbor Street, Portland, ME 04101"),
                     QStringLiteral("Officer: Sgt. Linda Park, badge 4471"), QString(),
                     QStringLiteral("Vehicle plate 7XKM221 was seen leaving the scene.")},
                    QPointF(220, 400), pointsAt300Dpi(12));
    const QString photo = report.save(folder, QStringLiteral("police-report.jpg"), 90);
    if (!photo.isEmpty()) {
        out << photo << Qt::endl;
    } else {
        ++failures;
    }
    // Forms of the layouts recognition gives trouble with: labels printed
    // above their values, an insurance card, a narrative whose apostrophes
    // are curled, a list of witnesses.
    const auto savePage = [&](const TextPage& page, const QString& fileName) {
        const QString saved = page.save(folder, fileName);
        if (saved.isEmpty()) {
            ++failures;
        } else {
            out << saved << Qt::endl;
        }
    };
    TextPage intake;
    intake.addLines(
        {QStringLiteral("New Patient Intake"), QString(), QStringLiteral("First name              Last name"),
         QStringLiteral("Priya                   Raghunathan"), QString(), QStringLiteral("Patient name:"),
         QStringLiteral("Priya S. Raghunathan"), QString(), QStringLiteral("Guardian: Anil Raghunathan"),
         QStringLiteral("Emergency contact: Meera Iyer, (555) 410-2290"), QStringLiteral("Room 12, Notes: none")},
        QPointF(220, 400), pointsAt300Dpi(12));
    savePage(intake, QStringLiteral("intake-form.png"));

    TextPage card;
    card.addLines(
        {QStringLiteral("Blue Harbor Health Plan"), QString(), QStringLiteral("Subscriber name: Tomasz Wielgosz"),
         QStringLiteral("Member ID               Group No"), QStringLiteral("RFC-88412-09            55012-A"),
         QStringLiteral("Policy number: BHP 4471 2290 18"), QStringLiteral("Subscriber ID: W98765432")},
        QPointF(220, 400), pointsAt300Dpi(12));
    savePage(card, QStringLiteral("insurance-card.png"));

    TextPage statement;
    statement.addLines({QStringLiteral("Witness Statement — Case 2025-11873"), QString(),
                        QStringLiteral("On arrival Officer Dana Reyes spoke with Kevin O\u2019Neil."),
                        QStringLiteral("Sarah O\u2019Connor said the car was hers and O\u2019Neil\u2019s keys"),
                        QStringLiteral("were handed to Jordan"),
                        QStringLiteral("Room 4 was searched. My IBAN is GB26 MIDL 4005 1512 3456 78."), QString(),
                        QStringLiteral("Witness list"), QStringLiteral("Witness Mary Ellison, 14 Oak Lane"),
                        QStringLiteral("Witness Paul Brennan")},
                       QPointF(220, 400), pointsAt300Dpi(12));
    savePage(statement, QStringLiteral("witness-statement.png"));

    return failures == 0 ? 0 : 1;
}
