// SPDX-License-Identifier: GPL-3.0-or-later
// The production transport against scripted peers on loopback: answers of any status come back
// as answers, every other ending is a transport failure whose reason names its cause, bodies
// go out from memory and from files, connections are kept, streams pause while unread, and a
// cancel ends a transfer at once.
#include "AsyncTest.h"
#include "DriveErrorTesting.h"
#include "ScriptedPeer.h"
#include "errors/FileError.h"
#include "net/CurlTransport.h"

#include <QProcess>
#include <QSslKey>
#include <QSslServer>
#include <QTemporaryDir>
#include <QTest>

using namespace OrvelanNimbal;
using namespace OrvelanNimbal::Testing;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

HttpRequest request(const QUrl &url, double timeout = 5)
{
    return {url, "GET", {}, {}, timeout};
}

// Large enough for curl to ask the server first whether it wants it.
const QByteArray largeBody(2 * 1024 * 1024 + 3, 'p');

HttpRequest partUpload(const QUrl &url, HttpBody body = largeBody)
{
    return {url, "PUT", {}, std::move(body), 5};
}

const QByteArray keptOpen = "HTTP/1.1 200 OK\r\nETag: \"e\"\r\nContent-Length: 0\r\n\r\n";

QUrl closedPort()
{
    const ScriptedPeer probe({});
    return probe.url();
}

// A file of `size` bytes whose every byte tells its offset apart.
QString writeFile(const QTemporaryDir &folder, const QString &name, qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xff);
    QFile file(folder.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != size)
        qFatal("cannot write the test file");
    return file.fileName();
}

} // namespace

class TestCurlTransport : public QObject {
    Q_OBJECT

private slots:
    void errorStatusesAreAnswers();
    void failures_data();
    void failures();
    void untrustedCertificate();
    void idleTimeout_data();
    void idleTimeout();
    void cancellationAbortsTheTransfer_data();
    void cancellationAbortsTheTransfer();

    void earlyRefusalIsTheAnswer();
    void bodiesFromFiles();
    void unreadableBodies();
    void connectionsAreKept();
    void connectionDroppedWhileKeptIsReplaced();
    void transfersPerOrigin();
    void streamPausesWhileUnread();
    void proxyFromTheEnvironment();
};

void TestCurlTransport::errorStatusesAreAnswers()
{
    // Chunked, so that no announced length lets the body be sized in advance.
    ScriptedPeer peer("HTTP/1.1 409 Conflict\r\nX-Drive-Conflict: archived\r\n"
                      "Transfer-Encoding: chunked\r\n\r\n5\r\nstale\r\n0\r\n\r\n");
    HttpRequest put = request(peer.url(u"/api/v1/drive/files/5/rename"_s));
    put.method = "PUT";
    put.setHeader("Content-Type", "application/json");
    put.setHeader("Authorization", "Bearer t");
    put.body = R"("x")";
    const HttpResult result = runAsync(CurlTransport().send(put, {}));
    QVERIFY(peer.received.startsWith("PUT /api/v1/drive/files/5/rename HTTP/1.1\r\n"));
    QVERIFY(peer.received.contains("\r\nAuthorization: Bearer t\r\n"));
    QVERIFY(peer.received.contains("\r\nContent-Type: application/json\r\n"));
    QVERIFY(peer.received.endsWith("\r\n\r\n\"x\""));

    QCOMPARE(result.response.statusCode, 409);
    QCOMPARE(result.body, "stale"_ba);
    QCOMPARE(result.response.headerText("x-drive-conflict"), std::optional(u"archived"_s));
    // Room is left after the body so the JSON reader can parse it in place.
    QVERIFY(result.body.capacity() - result.body.size() >= 64);
}

void TestCurlTransport::failures_data()
{
    QTest::addColumn<QByteArray>("answer"); // of the peer
    QTest::addColumn<QString>("twist");
    QTest::addColumn<QString>("reason");
    QTest::newRow("refused") << QByteArray() << u"closed port"_s
                             << u"connexion refusée par le serveur"_s;
    QTest::newRow("unknown name") << QByteArray() << u"unknown name"_s
                                  << u"serveur introuvable (nimbal.invalid)"_s;
    QTest::newRow("reset") << QByteArray() << u"reset"_s
                           << u"connexion interrompue par le serveur"_s;
    QTest::newRow("closed without answering")
        << QByteArray() << u"closed"_s << u"connexion fermée par le serveur sans réponse"_s;
    QTest::newRow("not HTTP") << "SSH-2.0-OpenSSH_9.2\r\n"_ba << QString() << u"réponse non HTTP"_s;
    QTest::newRow("cut short") << "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"partial\":"_ba
                               << QString() << u"réponse incomplète"_s;
    QTest::newRow("not a web address")
        << QByteArray() << u"data"_s << u"URL invalide : data:text/plain,hello"_s;
}

void TestCurlTransport::failures()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, twist);
    QFETCH(QString, reason);
    ScriptedPeer peer(answer);
    QUrl url = peer.url(u"/x"_s);
    if (twist == u"closed port")
        url = closedPort();
    else if (twist == u"unknown name")
        url = QUrl(u"http://nimbal.invalid/x"_s);
    else if (twist == u"data")
        url = QUrl(u"data:text/plain,hello"_s);
    else if (twist == u"reset")
        peer.resetOnRequest = true;
    else if (twist == u"closed")
        peer.answerFor = [&](const QByteArray &) {
            QTimer::singleShot(0, &peer, [&] { peer.dropConnections(); });
            return QByteArray();
        };
    try {
        runAsync(CurlTransport().send(request(url), {}));
        QFAIL("an answer came back");
    } catch (const DriveError &error) {
        QCOMPARE(error.text(), reason);
        QVERIFY(error.isRetryable());
    }
}

void TestCurlTransport::untrustedCertificate()
{
    // A server whose certificate nobody vouches for: the request never goes through.
    QTemporaryDir folder;
    QProcess openssl;
    openssl.start(u"openssl"_s,
                  {u"req"_s, u"-x509"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s, u"-days"_s,
                   u"1"_s, u"-subj"_s, u"/CN=127.0.0.1"_s, u"-keyout"_s,
                   folder.filePath(u"key.pem"_s), u"-out"_s, folder.filePath(u"cert.pem"_s)});
    if (!openssl.waitForFinished(20000) || openssl.exitCode() != 0)
        QSKIP("openssl cannot make a certificate here");
    QFile key(folder.filePath(u"key.pem"_s));
    QVERIFY(key.open(QIODevice::ReadOnly));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPrivateKey(QSslKey(&key, QSsl::Rsa));
    tls.setLocalCertificateChain(QSslCertificate::fromPath(folder.filePath(u"cert.pem"_s)));
    QSslServer server;
    server.setSslConfiguration(tls);
    QVERIFY(server.listen(QHostAddress::LocalHost));
    NIMBAL_EXPECT_DRIVE_ERROR(
        runAsync(CurlTransport().send(
            request(QUrl(u"https://127.0.0.1:%1/"_s.arg(server.serverPort()))), {})),
        DriveError::transport(u"certificat du serveur refusé"_s));
}

namespace {
void addBodySizes()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("small body") << QByteArray();
    QTest::newRow("large body") << largeBody;
}
} // namespace

void TestCurlTransport::idleTimeout_data()
{
    addBodySizes();
}

void TestCurlTransport::idleTimeout()
{
    QFETCH(QByteArray, body);
    ScriptedPeer silent({});
    HttpRequest sent = request(silent.url(), 0.05);
    sent.body = body;
    NIMBAL_EXPECT_DRIVE_ERROR(runAsync(CurlTransport().send(sent, {})),
                              DriveError::transport(u"délai d'attente dépassé"_s));
}

void TestCurlTransport::cancellationAbortsTheTransfer_data()
{
    addBodySizes();
}

void TestCurlTransport::cancellationAbortsTheTransfer()
{
    QFETCH(QByteArray, body);
    ScriptedPeer silent({});
    CurlTransport transport;
    CancellationSource source;
    HttpRequest sent = request(silent.url());
    sent.body = body;
    auto running = transport.send(sent, source.token());
    QTRY_COMPARE_WITH_TIMEOUT(silent.requests, 1, 2000);
    source.cancel();
    QVERIFY_THROWS_EXCEPTION(OperationCancelled, runAsync(std::move(running), 200ms));
    QTRY_COMPARE_WITH_TIMEOUT(silent.disconnections, 1, 2000); // the connection was closed
    QVERIFY_THROWS_EXCEPTION(OperationCancelled,
                             runAsync(transport.send(request(silent.url()), source.token())));
}

void TestCurlTransport::earlyRefusalIsTheAnswer()
{
    // Refused as soon as the head arrives, and closed without reading the body: the refusal is
    // the answer, and the body is never sent.
    ScriptedPeer refusing("HTTP/1.1 413 Payload Too Large\r\nContent-Length: 0\r\n"
                          "Connection: close\r\n\r\n");
    refusing.answerOnHead = true;
    const HttpResult result = runAsync(CurlTransport().send(partUpload(refusing.url()), {}));
    QCOMPARE(result.response.statusCode, 413);
    QVERIFY(refusing.received.contains("\r\nExpect: 100-continue\r\n"));
    QVERIFY(!refusing.received.contains(largeBody.left(64)));
}

void TestCurlTransport::bodiesFromFiles()
{
    QTemporaryDir folder;
    const QString path = writeFile(folder, u"content.bin"_s, 3 * 1024 * 1024 + 17);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();

    // Bytes around two stretches of the file, as a form or a part sends them.
    HttpBody body("head|"_ba);
    body.append(FileRegion{path, 5, 2 * 1024 * 1024});
    body.append("|middle|"_ba);
    body.append(FileRegion{path, 3 * 1024 * 1024, 17});
    body.append("|tail"_ba);
    const QByteArray expected =
        "head|" + content.mid(5, 2 * 1024 * 1024) + "|middle|" + content.right(17) + "|tail";
    QCOMPARE(body.size(), expected.size());
    QCOMPARE(body.toByteArray(), expected);

    ScriptedPeer storage(keptOpen, -1);
    QCOMPARE(
        runAsync(CurlTransport().send(partUpload(storage.url(), body), {})).response.statusCode,
        200);
    QVERIFY(storage.received.endsWith("\r\n\r\n" + expected));
}

void TestCurlTransport::unreadableBodies()
{
    QTemporaryDir folder;
    const QString path = writeFile(folder, u"short.bin"_s, 100);
    ScriptedPeer storage(keptOpen, -1);
    CurlTransport transport;
    HttpBody pastTheEnd;
    pastTheEnd.append(FileRegion{path, 0, 3 * 1024 * 1024});
    NIMBAL_EXPECT_DRIVE_ERROR(runAsync(transport.send(partUpload(storage.url(), pastTheEnd), {})),
                              DriveError::transport(u"le fichier a changé pendant l'envoi"_s));
    HttpBody missing;
    missing.append(FileRegion{folder.filePath(u"missing.bin"_s), 0, 10});
    QVERIFY_THROWS_EXCEPTION(FileError,
                             runAsync(transport.send(partUpload(storage.url(), missing), {})));
}

void TestCurlTransport::connectionsAreKept()
{
    ScriptedPeer storage(keptOpen, -1);
    CurlTransport transport;
    for (int part = 1; part <= 3; ++part) {
        const QByteArray body = largeBody + QByteArray::number(part);
        const HttpResult stored = runAsync(transport.send(partUpload(storage.url(), body), {}));
        QCOMPARE(stored.response.statusCode, 200);
        QCOMPARE(stored.response.header("ETag"), std::optional("\"e\""_ba));
        QVERIFY(storage.received.endsWith(body));
    }
    QCOMPARE(storage.requests, 3);
    QCOMPARE(storage.connections, 1);
}

void TestCurlTransport::connectionDroppedWhileKeptIsReplaced()
{
    ScriptedPeer storage(keptOpen, -1);
    CurlTransport transport;
    QCOMPARE(runAsync(transport.send(partUpload(storage.url()), {})).response.statusCode, 200);
    // Dropped before the client has had a chance to notice: the next part is written on a
    // connection already gone at the other end, and must arrive all the same.
    storage.dropConnections();
    QCOMPARE(runAsync(transport.send(partUpload(storage.url()), {})).response.statusCode, 200);
    QCOMPARE(storage.requests, 2);
    QCOMPARE(storage.connections, 2);
}

void TestCurlTransport::transfersPerOrigin()
{
    ScriptedPeer slow({}); // answers nothing: every transfer holds its connection
    CurlTransport transport(2);
    CancellationSource source;
    std::vector<QCoro::Task<HttpResult>> running;
    for (int i = 0; i < 5; ++i)
        running.push_back(transport.send(request(slow.url(), 0.2), source.token()));
    QTRY_COMPARE_WITH_TIMEOUT(slow.connections, 2, 2000);
    QTest::qWait(100);
    QCOMPARE(slow.connections, 2);
    // The waiting ones' idle timeouts have not started: they time out only once they run.
    for (auto &task : running)
        QVERIFY_THROWS_EXCEPTION(DriveError, runAsync(std::move(task)));
    QCOMPARE(slow.requests, 5);
    QCOMPARE(slow.connections, 5); // none of them was left to another request
}

void TestCurlTransport::streamPausesWhileUnread()
{
    const QByteArray body(32 * 1024 * 1024, 'e');
    ScriptedPeer peer("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size())
                      + "\r\n\r\n" + body);
    CurlTransport transport;
    const std::unique_ptr<HttpStream> stream =
        transport.open(request(peer.url(), 0.3), {}, 64 * 1024);
    QCOMPARE(runAsync(stream->head()).statusCode, 200);
    // Nobody reads: the connection is no longer read either, and what the peer wrote waits
    // on its side. Longer than the idle timeout: a pause is no silence.
    QTest::qWait(500);
    QVERIFY2(peer.unsentBytes() > body.size() / 2, QByteArray::number(peer.unsentBytes()));
    qint64 received = 0;
    for (QByteArray piece; !(piece = runAsync(stream->read())).isEmpty();) {
        QVERIFY(piece.size() <= 64 * 1024 + 512 * 1024);
        received += piece.size();
    }
    QCOMPARE(received, body.size());
}

void TestCurlTransport::proxyFromTheEnvironment()
{
    // The proxy asks for credentials; those of its address are given in the scheme it names.
    ScriptedPeer proxy({});
    proxy.answerFor = [](const QByteArray &head) -> QByteArray {
        if (head.contains("\nproxy-authorization: basic YW5hOnMzY3JldA=="_ba.toLower()))
            return "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
        return "HTTP/1.1 407 Proxy Authentication Required\r\n"
               "Proxy-Authenticate: Basic realm=\"nimbal\"\r\nContent-Length: 0\r\n\r\n";
    };
    const QByteArray saved = qgetenv("http_proxy");
    qputenv("http_proxy", "http://ana:s3cret@127.0.0.1:" + QByteArray::number(proxy.url().port()));
    const auto restore = qScopeGuard([&] {
        if (saved.isNull())
            qunsetenv("http_proxy");
        else
            qputenv("http_proxy", saved);
    });
    const HttpResult result =
        runAsync(CurlTransport().send(request(QUrl(u"http://nimbal.example/api/v1/x"_s)), {}));
    QCOMPARE(result.response.statusCode, 200);
    QCOMPARE(result.body, "ok"_ba);
    QVERIFY(proxy.received.startsWith("GET http://nimbal.example/api/v1/x HTTP/1.1\r\n"));
}

QTEST_GUILESS_MAIN(TestCurlTransport)
#include "test_curl_transport.moc"
