#include "ZNWorkbookPackage.h"

#include <QFile>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <zip.h>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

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
    FZip = zip_open(QFile::encodeName(AFileName).constData(), 0, &code);
    if (!FZip) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        FError = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        return false;
    }
    return true;
}

#ifdef Q_OS_UNIX
namespace {

// A package read from one file and written into another one that is already
// open: the written package never needs a name of its own.
struct TFileIntoFile
{
    int In = -1;  // owned
    int Out = -1; // not owned
    zip_uint64_t InAt = 0;
    zip_uint64_t OutAt = 0;
    zip_error_t Error;
};

zip_int64_t FileIntoFile(void *AState, void *AData, zip_uint64_t ALength, zip_source_cmd_t ACommand)
{
    auto &s = *static_cast<TFileIntoFile *>(AState);
    const auto fail = [&](int ACode) {
        zip_error_set(&s.Error, ACode, errno);
        return zip_int64_t(-1);
    };
    switch (ACommand) {
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                              ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_WRITE,
                                              ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_SEEK_WRITE,
                                              ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_REMOVE, -1);
    case ZIP_SOURCE_OPEN:
        s.InAt = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        const ssize_t read = ::pread(s.In, AData, size_t(ALength), off_t(s.InAt));
        if (read < 0)
            return fail(ZIP_ER_READ);
        s.InAt += zip_uint64_t(read);
        return read;
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        struct stat info;
        if (::fstat(s.In, &info) != 0)
            return fail(ZIP_ER_READ);
        auto *stat = static_cast<zip_stat_t *>(AData);
        zip_stat_init(stat);
        stat->size = zip_uint64_t(info.st_size);
        stat->mtime = info.st_mtime;
        stat->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&s.Error, AData, ALength);
    case ZIP_SOURCE_FREE:
        ::close(s.In);
        zip_error_fini(&s.Error);
        delete &s;
        return 0;
    case ZIP_SOURCE_SEEK:
    case ZIP_SOURCE_SEEK_WRITE: {
        const bool write = ACommand == ZIP_SOURCE_SEEK_WRITE;
        struct stat info;
        if (::fstat(write ? s.Out : s.In, &info) != 0)
            return fail(ZIP_ER_SEEK);
        zip_uint64_t &at = write ? s.OutAt : s.InAt;
        const zip_int64_t to = zip_source_seek_compute_offset(at, zip_uint64_t(info.st_size), AData, ALength, &s.Error);
        if (to < 0)
            return -1;
        at = zip_uint64_t(to);
        return 0;
    }
    case ZIP_SOURCE_TELL:
        return zip_int64_t(s.InAt);
    case ZIP_SOURCE_TELL_WRITE:
        return zip_int64_t(s.OutAt);
    case ZIP_SOURCE_BEGIN_WRITE:
    case ZIP_SOURCE_ROLLBACK_WRITE:
        s.OutAt = 0;
        if (::ftruncate(s.Out, 0) != 0)
            return fail(ZIP_ER_WRITE);
        return 0;
    case ZIP_SOURCE_WRITE: {
        zip_uint64_t done = 0;
        while (done < ALength) {
            const ssize_t written = ::pwrite(s.Out, static_cast<const char *>(AData) + done, size_t(ALength - done), off_t(s.OutAt));
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                return fail(ZIP_ER_WRITE);
            }
            done += zip_uint64_t(written);
            s.OutAt += zip_uint64_t(written);
        }
        return zip_int64_t(done);
    }
    case ZIP_SOURCE_COMMIT_WRITE:
    case ZIP_SOURCE_REMOVE:
        return 0;
    default:
        zip_error_set(&s.Error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

} // namespace

bool TZNWorkbookPackage::Open(const QString &AFileName, int AOutput)
{
    auto *state = new TFileIntoFile;
    zip_error_init(&state->Error);
    state->Out = AOutput;
    state->In = ::open(QFile::encodeName(AFileName).constData(), O_RDONLY | O_CLOEXEC);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source = state->In >= 0 ? zip_source_function_create(FileIntoFile, state, &error) : nullptr;
    if (!source) {
        FError = state->In < 0 ? qt_error_string(errno) : QString::fromUtf8(zip_error_strerror(&error));
        if (state->In >= 0)
            ::close(state->In);
        zip_error_fini(&state->Error);
        delete state;
        zip_error_fini(&error);
        return false;
    }
    FZip = zip_open_from_source(source, 0, &error);
    if (!FZip) {
        FError = QString::fromUtf8(zip_error_strerror(&error));
        zip_source_free(source);
    }
    zip_error_fini(&error);
    return FZip != nullptr;
}
#endif

bool TZNWorkbookPackage::Has(const QString &APart) const
{
    return zip_name_locate(FZip, APart.toUtf8().constData(), 0) >= 0;
}

QByteArray TZNWorkbookPackage::Read(const QString &APart)
{
    const QByteArray name = APart.toUtf8();
    zip_stat_t stat;
    zip_stat_init(&stat);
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
        zip_source_free(ASource);
        SetError(APart);
        return false;
    }
    return true;
}

bool TZNWorkbookPackage::Write(const QString &APart, QByteArray AData)
{
    const QByteArray &kept = FKept.emplace_back(std::move(AData));
    return Add(APart, zip_source_buffer(FZip, kept.constData(), zip_uint64_t(kept.size()), 0));
}

bool TZNWorkbookPackage::WriteFile(const QString &APart, const QString &AFileName)
{
    return Add(APart, zip_source_file(FZip, QFile::encodeName(AFileName).constData(), 0, -1));
}

bool TZNWorkbookPackage::Commit()
{
    if (FCancel) {
        zip_register_cancel_callback_with_state(
            FZip, [](zip_t *, void *ACancel) { return static_cast<const std::atomic<bool> *>(ACancel)->load() ? 1 : 0; },
            nullptr, const_cast<std::atomic<bool> *>(FCancel));
    }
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
