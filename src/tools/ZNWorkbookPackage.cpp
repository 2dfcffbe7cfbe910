/*
 * Wraps a libzip archive opened on an existing workbook. Parts are read, added or replaced in
 * memory, and Commit writes the whole archive out. Open must succeed before any other member is
 * used. The handle stays open until Commit succeeds; otherwise the destructor discards every
 * change. Failures set FError, which SetError extends with the archive's own message. The free
 * functions edit part XML as text and pick new relationship ids.
 */
#include "ZNWorkbookPackage.h"

#include <QFile>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <zip.h>

TZNWorkbookPackage::~TZNWorkbookPackage()
{
    if (FZip)
        zip_discard(FZip);
}

void TZNWorkbookPackage::SetError(const QString &AWhat)
{
    FError = FZip ? AWhat + QStringLiteral(": ") + QString::fromUtf8(zip_strerror(FZip)) : AWhat;
}

bool TZNWorkbookPackage::Open(const QString &AFileName)
{
    int code = 0;
    // libzip takes UTF-8 names on every system.
    FZip = zip_open(AFileName.toUtf8().constData(), 0, &code);
    if (!FZip) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        FError = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        return false;
    }
    return true;
}


bool TZNWorkbookPackage::Has(const QString &APart) const
{
    return zip_name_locate(FZip, APart.toUtf8().constData(), 0) >= 0;
}

QByteArray TZNWorkbookPackage::Read(const QString &APart)
{
    const QByteArray name = APart.toUtf8();
    zip_stat_t stat;
    zip_stat_init(&stat);
    // A part whose size libzip cannot report is treated as missing.
    if (zip_stat(FZip, name.constData(), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) {
        SetError(QStringLiteral("no part %1").arg(APart));
        return {};
    }
    zip_file_t *file = zip_fopen(FZip, name.constData(), 0);
    if (!file) {
        SetError(QStringLiteral("part %1").arg(APart));
        return {};
    }
    QByteArray data(qsizetype(stat.size), Qt::Uninitialized);
    const zip_int64_t read = zip_fread(file, data.data(), stat.size);
    zip_fclose(file);
    // A short read counts as a failure, and no partial data is returned.
    if (read != zip_int64_t(stat.size)) {
        SetError(QStringLiteral("part %1").arg(APart));
        return {};
    }
    return data;
}

bool TZNWorkbookPackage::Add(const QString &APart, zip_source_t *ASource)
{
    if (!ASource) {
        SetError(APart);
        return false;
    }
    if (zip_file_add(FZip, APart.toUtf8().constData(), ASource, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
        // libzip takes ownership of the source only when zip_file_add succeeds, so it is freed
        // here on failure.
        zip_source_free(ASource);
        SetError(APart);
        return false;
    }
    return true;
}

bool TZNWorkbookPackage::Write(const QString &APart, QByteArray AData)
{
    // A buffer source is read when zip_close writes the archive, not now, so the data stay in
    // FKept until Commit succeeds.
    const QByteArray &kept = FKept.emplace_back(std::move(AData));
    return Add(APart, zip_source_buffer(FZip, kept.constData(), zip_uint64_t(kept.size()), 0));
}

bool TZNWorkbookPackage::WriteFile(const QString &APart, const QString &AFileName)
{
    // The file is also read only at zip_close; start 0 and length -1 take it whole.
    return Add(APart, zip_source_file(FZip, QFile::encodeName(AFileName).constData(), 0, -1));
}

bool TZNWorkbookPackage::Commit()
{
    if (FCancel) {
        // The callback returns 1 once the flag is set, and libzip then abandons the write.
        zip_register_cancel_callback_with_state(
            FZip, [](zip_t *, void *ACancel) { return static_cast<const std::atomic<bool> *>(ACancel)->load() ? 1 : 0; },
            nullptr, const_cast<std::atomic<bool> *>(FCancel));
    }
    // On failure FZip stays open, so the destructor's zip_discard drops it. FErrno is set only
    // when libzip reports a system error.
    if (zip_close(FZip) != 0) {
        FError = QString::fromUtf8(zip_strerror(FZip));
        if (zip_error_system_type(zip_get_error(FZip)) == ZIP_ET_SYS)
            FErrno = zip_error_code_system(zip_get_error(FZip));
        return false;
    }
    FZip = nullptr;
    FKept.clear();
    return true;
}

bool ZNInsertAfterElement(QString &AXml, QStringView AName, const QString &AFragment)
{
    QXmlStreamReader reader(AXml);
    while (!reader.atEnd()) {
        // The first end tag with that local name wins, and the fragment goes directly after it.
        if (reader.readNext() == QXmlStreamReader::EndElement && reader.name() == AName) {
            // The offset is that of the character after the end tag.
            AXml.insert(qsizetype(reader.characterOffset()), AFragment);
            return true;
        }
    }
    return false;
}

bool ZNInsertBeforeRootEnd(QString &AXml, const QString &AFragment)
{
    // The last "</" is taken as the root's end tag, so a self-closing root makes this return
    // false.
    const qsizetype end = AXml.lastIndexOf(u"</");
    if (end < 0)
        return false;
    AXml.insert(end, AFragment);
    return true;
}

QString ZNNextRelationshipId(const QString &ARelationships)
{
    static const QRegularExpression id(QStringLiteral("\\bId\\s*=\\s*[\"']rId(\\d+)[\"']"));
    qint64 highest = 0;
    for (const QRegularExpressionMatch &match : id.globalMatch(ARelationships))
        highest = std::max(highest, match.captured(1).toLongLong());
    return QStringLiteral("rId%1").arg(highest + 1);
}
