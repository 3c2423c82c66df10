#pragma once

// Update packages and signatures made by the tests: archives written with libarchive (plain
// files, folders, links, devices, names that try to leave the folder; zip entries and streams
// that declare no size) and throwaway signing keys (RSA, ECDSA P-256, Ed25519).

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryFile>

#include <archive.h>
#include <archive_entry.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <sys/sysmacros.h>

#include <memory>
#include <vector>

namespace devicetest {

struct ArchiveEntry
{
    enum Kind { File, Folder, Symlink, HardLink, CharDevice };
    QString name;
    QByteArray data;
    Kind kind = File;
    QString linkTarget;

    static ArchiveEntry file(const QString &name, const QByteArray &data) { return {name, data, File, {}}; }
    static ArchiveEntry folder(const QString &name) { return {name, {}, Folder, {}}; }
    static ArchiveEntry symlink(const QString &name, const QString &target) { return {name, {}, Symlink, target}; }
    static ArchiveEntry hardLink(const QString &name, const QString &target) { return {name, {}, HardLink, target}; }
    static ArchiveEntry device(const QString &name) { return {name, {}, CharDevice, {}}; }
};

// A gzip-compressed POSIX tar archive of the entries, in order.
inline QByteArray makeArchive(const std::vector<ArchiveEntry> &entries)
{
    std::vector<char> buffer(4 * 1024 * 1024);
    size_t used = 0;
    archive *a = archive_write_new();
    archive_write_set_format_pax_restricted(a);
    archive_write_add_filter_gzip(a);
    archive_write_open_memory(a, buffer.data(), buffer.size(), &used);
    for (const ArchiveEntry &e : entries) {
        archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, QFile::encodeName(e.name).constData());
        switch (e.kind) {
        case ArchiveEntry::File:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0644);
            archive_entry_set_size(entry, e.data.size());
            break;
        case ArchiveEntry::Folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            archive_entry_set_perm(entry, 0755);
            break;
        case ArchiveEntry::Symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_perm(entry, 0777);
            archive_entry_set_symlink(entry, QFile::encodeName(e.linkTarget).constData());
            break;
        case ArchiveEntry::HardLink:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0644);
            archive_entry_set_hardlink(entry, QFile::encodeName(e.linkTarget).constData());
            break;
        case ArchiveEntry::CharDevice:
            archive_entry_set_filetype(entry, AE_IFCHR);
            archive_entry_set_perm(entry, 0666);
            archive_entry_set_rdev(entry, makedev(1, 3));
            break;
        }
        archive_write_header(a, entry);
        if (e.kind == ArchiveEntry::File && !e.data.isEmpty())
            archive_write_data(a, e.data.constData(), static_cast<size_t>(e.data.size()));
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
    return QByteArray(buffer.data(), static_cast<qsizetype>(used));
}

// A deflated zip of the files, in order. Without declared sizes each entry's sizes follow its
// data (a data descriptor), as a zip written to a stream has them; the end record of the central
// directory is then left out as well, so that the reader takes the entries as they come, with
// nothing but the data telling their size.
inline QByteArray makeZip(const std::vector<ArchiveEntry> &files, bool declareSizes)
{
    std::vector<char> buffer(4 * 1024 * 1024);
    size_t used = 0;
    archive *a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_open_memory(a, buffer.data(), buffer.size(), &used);
    for (const ArchiveEntry &e : files) {
        archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, QFile::encodeName(e.name).constData());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        if (declareSizes)
            archive_entry_set_size(entry, e.data.size());
        archive_write_header(a, entry);
        archive_write_data(a, e.data.constData(), static_cast<size_t>(e.data.size()));
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
    QByteArray zip(buffer.data(), static_cast<qsizetype>(used));
    if (!declareSizes)
        zip.truncate(zip.lastIndexOf(QByteArray("PK\x05\x06", 4)));
    return zip;
}

// Sets a 32-bit field of a one-file zip, in its local header and in its central directory.
inline void setZipField(QByteArray &zip, qsizetype localAt, qsizetype centralAt, quint32 value)
{
    const qsizetype central = zip.lastIndexOf(QByteArray("PK\x01\x02", 4));
    for (const qsizetype at : {localAt, central + centralAt}) {
        for (int i = 0; i < 4; ++i)
            zip[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
    }
}

// The zip of one file whose headers declare `declared` bytes unpacked.
inline QByteArray makeZipDeclaring(const ArchiveEntry &file, quint32 declared)
{
    QByteArray zip = makeZip({file}, true);
    setZipField(zip, 22, 24, declared);
    return zip;
}

// The zip of one file whose headers give a checksum its data do not have.
inline QByteArray makeZipWithWrongCrc(const ArchiveEntry &file)
{
    QByteArray zip = makeZip({file}, true);
    const QByteArray crc = zip.mid(14, 4);
    quint32 value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<quint8>(crc[i]);
    setZipField(zip, 14, 16, value ^ 1u);
    return zip;
}

// A gzip-compressed stream of the data, no archive around it.
inline QByteArray makeRawGzip(const QByteArray &data)
{
    std::vector<char> buffer(4 * 1024 * 1024);
    size_t used = 0;
    archive *a = archive_write_new();
    archive_write_set_format_raw(a);
    archive_write_add_filter_gzip(a);
    archive_write_open_memory(a, buffer.data(), buffer.size(), &used);
    archive_entry *entry = archive_entry_new();
    archive_entry_set_pathname(entry, "data");
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_write_header(a, entry);
    archive_write_data(a, data.constData(), static_cast<size_t>(data.size()));
    archive_entry_free(entry);
    archive_write_close(a);
    archive_write_free(a);
    return QByteArray(buffer.data(), static_cast<qsizetype>(used));
}

struct KeyDeleter
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;

inline Key makeRsaKey()
{
    return Key(EVP_RSA_gen(2048));
}

inline Key makeEcKey()
{
    return Key(EVP_EC_gen("P-256"));
}

inline Key makeEd25519Key()
{
    return Key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
}

inline QByteArray publicKeyPem(EVP_PKEY *key)
{
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, key);
    char *data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    QByteArray pem(data, static_cast<qsizetype>(length));
    BIO_free(bio);
    return pem;
}

// A detached signature, as `openssl dgst -sha256 -sign` makes it (RSA, ECDSA) or
// `openssl pkeyutl -sign -rawin` (Ed25519).
inline QByteArray sign(EVP_PKEY *key, const QByteArray &data)
{
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    size_t length = 0;
    const bool pure = EVP_PKEY_get_base_id(key) == EVP_PKEY_ED25519;
    EVP_DigestSignInit(context, nullptr, pure ? nullptr : EVP_sha256(), nullptr, key);
    EVP_DigestSign(context, nullptr, &length, reinterpret_cast<const unsigned char *>(data.constData()),
                   static_cast<size_t>(data.size()));
    QByteArray signature(static_cast<qsizetype>(length), '\0');
    EVP_DigestSign(context, reinterpret_cast<unsigned char *>(signature.data()), &length,
                   reinterpret_cast<const unsigned char *>(data.constData()), static_cast<size_t>(data.size()));
    EVP_MD_CTX_free(context);
    signature.resize(static_cast<qsizetype>(length));
    return signature;
}

} // namespace devicetest
