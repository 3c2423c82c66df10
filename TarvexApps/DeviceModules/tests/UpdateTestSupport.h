#pragma once

// Update packages and signatures made by the tests: archives written with libarchive (plain
// files, folders, links, devices, names that try to leave the folder) and throwaway signing keys.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryFile>

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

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

struct KeyDeleter
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;

inline Key makeRsaKey()
{
    return Key(EVP_RSA_gen(2048));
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

// A detached RSA/SHA-256 signature, as `openssl dgst -sha256 -sign` makes it.
inline QByteArray sign(EVP_PKEY *key, const QByteArray &data)
{
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    size_t length = 0;
    EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, key);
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
