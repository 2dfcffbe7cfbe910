/*
 * Test helpers that read a workbook back as a zip archive and run LibreOffice on one.
 * TZNWorkbookReader opens the archive read-only in its constructor and discards it in its
 * destructor; IsOpen should be checked first, since the other members hand FZip to libzip as it
 * is. Sheets resolves each sheet's name to its part through xl/workbook.xml and its relationships,
 * and Cells turns such a part into a grid of TCell, while the static XML helpers work on the bytes
 * of any part. TZNLibreOffice finds soffice on the PATH, converts files with a temporary profile
 * of its own and reads back the CSV it writes.
 */
#pragma once

// Reads back what a workbook holds: its parts, its sheets in order and their
// cells, and runs LibreOffice on it where it is installed.

#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <utility>

#include <zip.h>

class TZNWorkbookReader
{
public:
    // One cell as Cells found it; Type becomes formula when the cell has an f element.
    struct TCell
    {
        QString Type;  // the cell's t: inlineStr, n (or empty), b
        QString Value; // the text or the number as written
        // The cell's s attribute, 0 when it is absent.
        int Style = 0;
    };
    using TRows = QList<QList<TCell>>;

    // A failed open leaves FZip null; the error code is not kept.
    explicit TZNWorkbookReader(const QString &AFileName)
    {
        int error = 0;
        // libzip takes UTF-8 names on every system.
        FZip = zip_open(AFileName.toUtf8().constData(), ZIP_RDONLY, &error);
    }
    ~TZNWorkbookReader()
    {
        if (FZip)
            zip_discard(FZip);
    }
    bool IsOpen() const { return FZip != nullptr; }

    // Entry names in archive order, as libzip numbers them.
    QStringList Parts() const
    {
        QStringList parts;
        for (zip_int64_t i = 0; i < zip_get_num_entries(FZip, 0); ++i)
            parts << QString::fromUtf8(zip_get_name(FZip, zip_uint64_t(i), 0));
        return parts;
    }
    QByteArray Part(const QString &AName) const
    {
        zip_stat_t stat;
        // Stats the entry first to get the uncompressed size that sizes the buffer; a missing part
        // returns an empty array.
        if (zip_stat(FZip, AName.toUtf8().constData(), 0, &stat) != 0)
            return {};
        zip_file_t *file = zip_fopen(FZip, AName.toUtf8().constData(), 0);
        if (!file)
            return {};
        // Zero-filled to stat.size, so the array has the full size even if fewer bytes come back.
        QByteArray data(qsizetype(stat.size), '\0');
        zip_fread(file, data.data(), stat.size);
        zip_fclose(file);
        return data;
    }

    // The values of one attribute on every element of a name, in order.
    static QStringList Attributes(const QByteArray &AXml, const QString &AElement, const QString &AAttribute)
    {
        QStringList values;
        QXmlStreamReader xml(AXml);
        while (!xml.atEnd()) {
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == AElement)
                values << xml.attributes().value(AAttribute).toString();
        }
        return values;
    }
    // The texts of every element of a name (its local name), in order.
    static QStringList Texts(const QByteArray &AXml, const QString &AElement)
    {
        QStringList texts;
        QXmlStreamReader xml(AXml);
        while (!xml.atEnd()) {
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == AElement)
                texts << xml.readElementText(QXmlStreamReader::IncludeChildElements);
        }
        return texts;
    }
    // Names of the elements under the root, in order.
    static QStringList Children(const QByteArray &AXml)
    {
        QStringList names;
        QXmlStreamReader xml(AXml);
        // The root is at depth 1, so only its direct children, at depth 2, are named; in
        // <worksheet><sheetData><row/></sheetData></worksheet> only sheetData counts.
        int depth = 0;
        while (!xml.atEnd()) {
            const auto token = xml.readNext();
            if (token == QXmlStreamReader::StartElement && ++depth == 2)
                names << xml.name().toString();
            else if (token == QXmlStreamReader::EndElement)
                --depth;
        }
        return names;
    }

    // Sheet names and their parts, in the workbook's order.
    QList<std::pair<QString, QString>> Sheets() const
    {
        // Maps each Relationship Id to a part path, taking Targets as relative to xl/, so
        // worksheets/sheet1.xml becomes xl/worksheets/sheet1.xml.
        QHash<QString, QString> targets;
        {
            QXmlStreamReader xml(Part(QStringLiteral("xl/_rels/workbook.xml.rels")));
            while (!xml.atEnd()) {
                if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"Relationship")
                    targets.insert(xml.attributes().value(QStringLiteral("Id")).toString(),
                                   QStringLiteral("xl/") + xml.attributes().value(QStringLiteral("Target")).toString());
            }
        }
        QList<std::pair<QString, QString>> sheets;
        QXmlStreamReader xml(Part(QStringLiteral("xl/workbook.xml")));
        while (!xml.atEnd()) {
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"sheet") {
                // The sheet's r:id, looked up by namespace URI rather than by prefix.
                const QString id = xml.attributes().value(
                    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships"), QStringLiteral("id")).toString();
                // An id with no matching relationship gives an empty part name.
                sheets.append({xml.attributes().value(QStringLiteral("name")).toString(), targets.value(id)});
            }
        }
        return sheets;
    }

    // The cells of a sheet part, row by row from row 1; missing cells empty.
    TRows Cells(const QString &ASheetPart) const
    {
        TRows rows;
        QXmlStreamReader xml(Part(ASheetPart));
        // row and column are zero-based; cell stays null until the first c, so any v or t element
        // before it is ignored.
        int row = -1;
        int column = -1;
        TCell *cell = nullptr;
        while (!xml.atEnd()) {
            const auto token = xml.readNext();
            if (token != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == u"c") {
                const QString ref = xml.attributes().value(QStringLiteral("r")).toString();
                qsizetype i = 0;
                column = 0;
                // Letters form a base-26 number with A as 1: in AB12, A gives 1, then B gives
                // 1*26+2 = 28, and one less is column 27, while the row is 12-1 = 11.
                for (; i < ref.size() && ref[i].isLetter(); ++i)
                    column = column * 26 + (ref[i].unicode() - u'A' + 1);
                --column;
                row = ref.mid(i).toInt() - 1;
                // Rows and columns are padded with empty entries so that gaps in the sheet keep
                // their places.
                while (rows.size() <= row)
                    rows.append(QList<TCell>());
                while (rows[row].size() <= column)
                    rows[row].append(TCell());
                // A pointer into rows, taken after the padding; the next c may grow rows, and it
                // takes a new pointer then.
                cell = &rows[row][column];
                cell->Type = xml.attributes().value(QStringLiteral("t")).toString();
                cell->Style = xml.attributes().value(QStringLiteral("s")).toInt();
            } else if ((xml.name() == u"v" || xml.name() == u"t") && cell) {
                cell->Value = xml.readElementText();
            } else if (xml.name() == u"f" && cell) {
                // Only marks the type; a v after it still sets Value to the stored result.
                cell->Type = QStringLiteral("formula");
            }
        }
        return rows;
    }

private:
    zip_t *FZip = nullptr;
};

// LibreOffice, run headless with a profile of its own.
class TZNLibreOffice
{
public:
    // Empty when soffice is not found on the PATH.
    TZNLibreOffice() : FProgram(QStandardPaths::findExecutable(QStringLiteral("soffice"))) {}
    bool IsInstalled() const { return !FProgram.isEmpty(); }

    // Converts a file; false with its output when it fails.
    bool Convert(const QString &AFileName, const QString &AFilter, const QString &AOutDir, QByteArray &AOutput)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        // The profile lives in FProfile, a temporary directory, so runs do not use or change a
        // user's own profile.
        process.start(FProgram, {QStringLiteral("-env:UserInstallation=file://") + FProfile.path(),
                                 QStringLiteral("--headless"), QStringLiteral("--convert-to"), AFilter,
                                 QStringLiteral("--outdir"), AOutDir, AFileName});
        // Waits up to 180 s; on a timeout finished is false and the call fails even if output was
        // produced.
        const bool finished = process.waitForFinished(180000);
        AOutput = process.readAll();
        return finished && process.exitCode() == 0;
    }
    // Every sheet to a CSV file of its own, in UTF-8, named file-Sheet.csv.
    bool ConvertSheetsToCsv(const QString &AFileName, const QString &AOutDir, QByteArray &AOutput)
    {
        return Convert(AFileName, QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1"),
                       AOutDir, AOutput);
    }

    // A CSV file's rows (quoted fields with doubled quotes).
    static QList<QStringList> ReadCsv(const QString &AFileName)
    {
        QFile file(AFileName);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QString text = QString::fromUtf8(file.readAll());
        // Starts with one empty row, which the loop fills.
        QList<QStringList> rows(1);
        QString field;
        bool quoted = false;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            if (quoted) {
                // Inside quotes a doubled quote is one literal quote and the second one is
                // skipped, while a single quote ends the quoting.
                if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                    field += c;
                    ++i;
                } else if (c == u'"') {
                    quoted = false;
                } else {
                    field += c;
                }
            } else if (c == u'"') {
                // A quote outside quotes only opens quoting and is not kept in the field.
                quoted = true;
            } else if (c == u',') {
                rows.last() << field;
                field.clear();
            } else if (c == u'\n') {
                rows.last() << field;
                field.clear();
                rows.append(QStringList());
            } else if (c != u'\r') {
                field += c;
            }
        }
        // A file ending in a newline leaves an empty last row, which is removed: a,b followed by a
        // newline gives the single row [a, b].
        if (!field.isEmpty() || !rows.last().isEmpty())
            rows.last() << field;
        else
            rows.removeLast();
        return rows;
    }

private:
    QString FProgram;
    // Created with the object and removed along with it.
    QTemporaryDir FProfile;
};
