/*
 * Builds throwaway TLS identities by running openssl in a temporary folder from the constructor:
 * two self-signed CAs, "trusted" and "rogue", and three leaves they sign, each read back into Qt
 * certificate and key objects. Every step runs in the constructor and only the first failure is
 * kept, so callers check ok() or error() before using the public fields. A leaf can only be signed
 * once its CA's key and certificate files exist, which is why both CAs are made first. The files
 * live in a QTemporaryDir, which removes them when the object goes.
 */
#pragma once

// Certificates for the HTTPS feed tests, made with openssl at test time in a
// private folder: a test CA with a leaf for 127.0.0.1, a leaf of that CA for
// another name, and a leaf for 127.0.0.1 from a CA nobody trusts.
// Free of GoogleTest.

#include "support/SessionTools.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QTemporaryDir>

namespace test {

// A leaf's certificate and private key; makeLeaf returns a default-constructed one on any failure,
// so isNull is how a failed leaf shows.
struct ServerIdentity {
    QSslCertificate certificate;
    QSslKey key;
    bool isNull() const { return certificate.isNull() || key.isNull(); }
};

class FeedCertificates {
public:
    // A bad temporary folder stops everything at once; after the CAs, each leaf is still attempted
    // when an earlier one failed, because makeLeaf returns a null identity instead of stopping,
    // and the check at the end catches any null.
    FeedCertificates() {
        if (!m_dir.isValid()) {
            fail(QStringLiteral("no temporary folder"));
            return;
        }
        // The rogue CA is made on disk but never loaded into a public field, so nothing built from
        // this object trusts it.
        if (!makeCa(QStringLiteral("trusted")) || !makeCa(QStringLiteral("rogue"))) return;
        trustedCa = certificate(QStringLiteral("trusted.crt"));
        server =
            makeLeaf(QStringLiteral("trusted"), QStringLiteral("server"), QStringLiteral("IP:127.0.0.1"));
        otherName = makeLeaf(QStringLiteral("trusted"), QStringLiteral("other"),
                             QStringLiteral("DNS:elsewhere.invalid,IP:127.0.0.2"));
        untrusted =
            makeLeaf(QStringLiteral("rogue"), QStringLiteral("untrusted"), QStringLiteral("IP:127.0.0.1"));
        if (trustedCa.isNull() || server.isNull() || otherName.isNull() || untrusted.isNull())
            fail(QStringLiteral("a certificate did not load"));
    }

    // False as soon as any openssl run or load failed, even when later steps succeeded.
    bool ok() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }

    QSslCertificate trustedCa;
    ServerIdentity server;    // for 127.0.0.1, issued by trustedCa
    ServerIdentity otherName; // issued by trustedCa for another name
    ServerIdentity untrusted; // for 127.0.0.1, issued by a CA that is not trusted

private:
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // On failure records the joined arguments and the tool's error output; fail keeps only the
    // first such message.
    bool openssl(const QStringList& args) {
        const ToolRun r = run(QStringLiteral("openssl"), args, 30000);
        if (!r.ok()) fail(QStringLiteral("openssl %1: %2").arg(args.join(' '), QString::fromUtf8(r.errors)));
        return r.ok();
    }

    // Shared req arguments for a fresh P-256 EC key written without a pass phrase (-nodes), so the
    // key file can be read back as plain QSsl::Ec key data.
    static QStringList newKey() {
        return {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    }

    // Self-signed (req -x509), valid two days, with CA:TRUE and keyCertSign so x509 -req can sign
    // leaves with it; writes name.key and name.crt in the folder.
    bool makeCa(const QString& name) {
        return openssl(
            QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + newKey() +
            QStringList{QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                        QStringLiteral("/CN=Feed test CA %1").arg(name), QStringLiteral("-addext"),
                        QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                        QStringLiteral("keyUsage=critical,keyCertSign,cRLSign"), QStringLiteral("-keyout"),
                        path(name + ".key"), QStringLiteral("-out"), path(name + ".crt")});
    }

    ServerIdentity makeLeaf(const QString& ca, const QString& name, const QString& altNames) {
        QFile ext(path(name + ".ext"));
        if (!ext.open(QIODevice::WriteOnly)) return ServerIdentity();
        ext.write(QStringLiteral("subjectAltName=%1\nbasicConstraints=CA:FALSE\n"
                                 "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n"
                                 "subjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid\n")
                      .arg(altNames)
                      .toUtf8());
        ext.close();
        if (!openssl(QStringList{QStringLiteral("req")} + newKey() +
                     QStringList{QStringLiteral("-subj"), QStringLiteral("/CN=feed test %1").arg(name),
                                 QStringLiteral("-keyout"), path(name + ".key"), QStringLiteral("-out"),
                                 path(name + ".csr")}) ||
            !openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                      path(name + ".csr"), QStringLiteral("-CA"), path(ca + ".crt"), QStringLiteral("-CAkey"),
                      path(ca + ".key"), QStringLiteral("-set_serial"), QStringLiteral("2"),
                      QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"),
                      path(name + ".ext"), QStringLiteral("-out"), path(name + ".crt")}))
            return ServerIdentity();
        // A key that does not parse gives a null QSslKey, which ServerIdentity::isNull reports.
        QFile keyFile(path(name + ".key"));
        if (!keyFile.open(QIODevice::ReadOnly)) return ServerIdentity();
        return {certificate(name + ".crt"), QSslKey(keyFile.readAll(), QSsl::Ec)};
    }

    // fromPath can return several certificates; the first is used, and an unreadable or empty file
    // gives a null certificate.
    QSslCertificate certificate(const QString& name) const {
        const auto list = QSslCertificate::fromPath(path(name));
        return list.isEmpty() ? QSslCertificate() : list.first();
    }

    // Later failures are often consequences of the first, so the first message is the one kept.
    void fail(const QString& why) {
        if (m_error.isEmpty()) m_error = why;
    }

    QTemporaryDir m_dir;
    QString m_error;
};

} // namespace test
