// SPDX-FileCopyrightText: 2026 the DORVY driver developers
// SPDX-License-Identifier: MIT
//
// dorvy-check before servers that let it in, and such that do not.
#include "tests/support/pgcluster.h"
#include "tests/support/wireproxy.h"
#include "tests/tools/checktree.h"

#include <QtCore/QElapsedTimer>
#include <QtTest/QtTest>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString okWord = QStringLiteral("ok");
const QString failedWord = QStringLiteral("FAILED");
const QString warningWord = QStringLiteral("warning");

} // namespace

class tst_DorvyCheckServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void serverIsDescribed();
    void passwordIsMasked();
    void passwordIsRead_data();
    void passwordIsRead();
    void refusals_data();
    void refusals();
    void stoppedServer();
    void silentServerIsGivenUp();
    void secondConnectionIsRefused();
    void encodings_data();
    void encodings();
    void otherClientEncoding();
    void fewPlacesAreLeft();
    void otherPortIsInBetween();

    void columnsOfATable();
    void unknownTable();
    void columnsOfAQuery();
    void queryIsNotRun();
    void parametersOfACommand();
    void queryThatIsNoSelect_data();
    void queryThatIsNoSelect();
    void queryThatReturnsWhatItWrites();
    void refusedQuery();
    void nothingIsLogged();
    void parameterOfADomainIsTheDomains();
    void standby();

private:
    QStringList socket(const QStringList &further = QStringList()) const
    {
        return QStringList{QStringLiteral("--host"),     cluster.socketDir(),
                           QStringLiteral("--port"),     QString::number(cluster.port()),
                           QStringLiteral("--user"),     cluster.user(),
                           QStringLiteral("--database"), QStringLiteral("postgres")} +
               further;
    }
    QStringList query(const QString &text) const
    {
        return socket({QStringLiteral("--query"), text});
    }
    QString failure(const QString &id) const { return tree.found(failedWord, id).value(0); }

    PgCluster cluster;
    CheckTree tree;
};

void tst_DorvyCheckServer::initTestCase()
{
    QVERIFY2(cluster.start(), qPrintable(cluster.why()));
    cluster.run(
        QStringLiteral("CREATE ROLE locked LOGIN PASSWORD 'open sesame' IN ROLE passworded"));
    cluster.run(QStringLiteral("CREATE ROLE single LOGIN CONNECTION LIMIT 1"));
    cluster.run(QStringLiteral("CREATE DOMAIN positive AS int CHECK (VALUE > 0)"));
    cluster.run(QStringLiteral("CREATE TYPE mood AS ENUM ('fine', 'better')"));
    cluster.run(QStringLiteral(
        "CREATE TABLE things (id int, name text, span interval, size positive, feeling mood, "
        "doc json, at timestamptz, price numeric(8,2), key uuid, list int[], \"Odd Name\" oid)"));
}

void tst_DorvyCheckServer::serverIsDescribed()
{
    tree.run(socket());
    QCOMPARE(tree.all(failedWord), QStringList());
    QCOMPARE(tree.all(warningWord), QStringList());
    QCOMPARE(tree.status(), 0);
    const QString server = tree.found(okWord, QStringLiteral("server")).value(0);
    QVERIFY2(server.startsWith(QStringLiteral("PostgreSQL %1.").arg(cluster.major())),
             qPrintable(server));
    QCOMPARE(tree.found(okWord, QStringLiteral("encoding")),
             (QStringList{QStringLiteral("server_encoding UTF8, codec UTF-8"),
                          QStringLiteral("client_encoding UTF8, codec UTF-8")}));
    QCOMPARE(tree.found(okWord, QStringLiteral("datestyle")).size(), 1);
    QCOMPARE(tree.found(okWord, QStringLiteral("second-connection")).size(), 1);
    QCOMPARE(tree.found(okWord, QStringLiteral("exchange")).size(), 1);
    QVERIFY(tree.found(okWord, QStringLiteral("places"))
                .value(0)
                .endsWith(QStringLiteral(" of max_connections 40 are free")));
}

void tst_DorvyCheckServer::passwordIsMasked()
{
    tree.run(socket({QStringLiteral("--password"), QStringLiteral("open sesame"),
                     QStringLiteral("--options"),
                     QStringLiteral("application_name=x;password='open sesame'")}));
    QVERIFY(!tree.standardOutput().contains("sesame"));
    QVERIFY(!tree.standardError().contains("sesame"));
    QVERIFY(tree.found(okWord, QStringLiteral("target"))
                .value(0)
                .endsWith(QStringLiteral(" user=dorvy password=*** options: "
                                         "application_name=x;password=***")));
    // libpq shows the piece of the options that it does not understand.
    tree.run(socket({QStringLiteral("--options"), QStringLiteral("password=open sesame")}));
    QCOMPARE(tree.status(), 1);
    QVERIFY(!tree.standardOutput().contains("sesame"));
    // So it does with the value of a known option, and with a name that is an address.
    const QString address = QStringLiteral("postgresql://me:sesame@host.invalid/db");
    const QString longAddress = QStringLiteral("postgresql://me:sesame%1@host.invalid/db")
                                    .arg(QString(80, QLatin1Char('x')));
    for (const QStringList &further :
         {QStringList{QStringLiteral("--options"), QStringLiteral("sslmode=no,password=sesame")},
          QStringList{QStringLiteral("--host"), address},
          QStringList{QStringLiteral("--database"), address},
          QStringList{QStringLiteral("--database"), longAddress}}) {
        tree.run(socket(further));
        QCOMPARE(tree.status(), 1);
        QVERIFY2(!tree.standardOutput().contains("sesame"), tree.standardOutput().constData());
    }
}

void tst_DorvyCheckServer::passwordIsRead_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("variables");
    const QString password = QStringLiteral("open sesame");
    QTest::newRow("argument") << QStringList{QStringLiteral("--password"), password} << QByteArray()
                              << QStringList();
    QTest::newRow("standard input") << QStringList{QStringLiteral("--password-stdin")}
                                    << QByteArray("open sesame\nmore\n") << QStringList();
    QTest::newRow("without a line's end") << QStringList{QStringLiteral("--password-stdin")}
                                          << QByteArray("open sesame") << QStringList();
    QTest::newRow("variable") << QStringList() << QByteArray()
                              << QStringList{QStringLiteral("PGPASSWORD=") + password};
}

void tst_DorvyCheckServer::passwordIsRead()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(QStringList, variables);
    tree.run(socket({QStringLiteral("--user"), QStringLiteral("locked")}) + arguments, input,
             variables);
    QCOMPARE(tree.all(failedWord), QStringList());
}

void tst_DorvyCheckServer::refusals_data()
{
    QTest::addColumn<QStringList>("further"); // the last of two equal options counts
    QTest::addColumn<QString>("meaning");
    QTest::addColumn<QString>("remedy");
    const auto row = [](const char *tag, const QStringList &further, const char *meaning,
                        const char *remedy) {
        QTest::newRow(tag) << further << QString::fromLatin1(meaning)
                           << QString::fromLatin1(remedy);
    };
    const QString host = QStringLiteral("--host");
    const QString user = QStringLiteral("--user");
    row("socket", {host, QStringLiteral("/nonexistent")}, "no server listens on that socket: ",
        " -> start the server, or correct the folder of its socket (--host) and the port");
    row("host", {host, QStringLiteral("host.invalid")},
        "there is no host of this name: ", " -> correct --host");
    row("user", {user, QStringLiteral("nobody")},
        "there is no such user: ", " -> correct --user, or create the role");
    row("no password", {user, QStringLiteral("locked")},
        "the server wants a password: ", " -> give it by --password-stdin or PGPASSWORD");
    row("wrong password",
        {user, QStringLiteral("locked"), QStringLiteral("--password"), QStringLiteral("wrong")},
        "user or password is wrong: ",
        " -> correct --user or the password; letters outside ASCII do not arrive as they are");
    row("database", {QStringLiteral("--database"), QStringLiteral("nowhere")},
        "there is no such database: ", " -> correct --database, or create it");
    row("TLS",
        {host, QStringLiteral("127.0.0.1"), QStringLiteral("--options"),
         QStringLiteral("sslmode=require")},
        "TLS is required, and the server does not offer it: ",
        " -> set ssl = on at the server, or say sslmode=prefer in --options");
    row("options", {QStringLiteral("--options"), QStringLiteral("nonsense=1")},
        "libpq does not know a connect option: ", " -> see libpq's list of connection parameters");
}

void tst_DorvyCheckServer::refusals()
{
    QFETCH(QStringList, further);
    QFETCH(QString, meaning);
    QFETCH(QString, remedy);
    tree.run(socket(further));
    const QString text = failure(QStringLiteral("connection"));
    QVERIFY2(text.startsWith(meaning) && text.endsWith(remedy), qPrintable(text));
    QCOMPARE(tree.all(failedWord).size(), 1);
    QCOMPARE(tree.status(), 1);
}

void tst_DorvyCheckServer::stoppedServer()
{
    cluster.stop();
    tree.run(socket({QStringLiteral("--host"), QStringLiteral("127.0.0.1")}));
    const QString text = failure(QStringLiteral("connection"));
    QVERIFY(cluster.restart());
    QVERIFY2(text.startsWith(QStringLiteral("no server listens there: connection to server at "
                                            "\"127.0.0.1\", port %1 failed: Connection refused")
                                 .arg(cluster.port())),
             qPrintable(text));
    QVERIFY2(text.endsWith(QStringLiteral(" -> start the server; is the port right, and does "
                                          "listen_addresses have this address?")),
             qPrintable(text));
    QCOMPARE(tree.status(), 1);
}

// One that takes connections and says nothing.
void tst_DorvyCheckServer::silentServerIsGivenUp()
{
    const int listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    socklen_t size = sizeof(address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QVERIFY(bind(listening, reinterpret_cast<sockaddr *>(&address), size) == 0);
    QVERIFY(listen(listening, 5) == 0);
    QVERIFY(getsockname(listening, reinterpret_cast<sockaddr *>(&address), &size) == 0);
    QElapsedTimer timer;
    timer.start();
    tree.run({QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
              QString::number(ntohs(address.sin_port)), QStringLiteral("--options"),
              QStringLiteral("connect_timeout=2")});
    close(listening);
    const QString text = failure(QStringLiteral("connection"));
    QVERIFY2(text.startsWith(QStringLiteral("nobody answered in time: ")), qPrintable(text));
    QVERIFY(timer.elapsed() < 20000);
}

void tst_DorvyCheckServer::secondConnectionIsRefused()
{
    tree.run(socket({QStringLiteral("--user"), QStringLiteral("single"), QStringLiteral("--table"),
                     QStringLiteral("things")}));
    const QString text = failure(QStringLiteral("second-connection"));
    QVERIFY2(text.startsWith(QStringLiteral("commands work and reads fail: the server has no place "
                                            "left: ")),
             qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("too many connections for role \"single\"")),
             qPrintable(text));
    // What else is to be known of the server comes by the connection that there is.
    QCOMPARE(tree.found(okWord, QStringLiteral("server")).size(), 1);
    const QString places = tree.found(okWord, QStringLiteral("places")).value(0);
    QVERIFY2(places.endsWith(QStringLiteral(", role limit 1")), qPrintable(places));
    QVERIFY(!failure(QStringLiteral("table")).isEmpty());
    QCOMPARE(tree.status(), 1);
}

void tst_DorvyCheckServer::encodings_data()
{
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QString>("codec");
    QTest::newRow("Latin-1") << QStringLiteral("LATIN1") << QStringLiteral("ISO-8859-1");
    QTest::newRow("by Qt's name") << QStringLiteral("WIN1251") << QStringLiteral("windows-1251");
    QTest::newRow("none") << QStringLiteral("SQL_ASCII") << QString();
}

void tst_DorvyCheckServer::encodings()
{
    QFETCH(QString, encoding);
    QFETCH(QString, codec);
    const QString name = QStringLiteral("in_") + encoding.toLower();
    cluster.createDatabase(name, encoding);
    tree.run(socket({QStringLiteral("--database"), name}));
    const QString known = QStringLiteral("server_encoding %1, codec %2").arg(encoding, codec);
    QCOMPARE(tree.found(okWord, QStringLiteral("encoding")).contains(known), !codec.isEmpty());
    const QString unknown = tree.found(warningWord, QStringLiteral("encoding")).value(0);
    QCOMPARE(unknown.startsWith(QStringLiteral("server_encoding SQL_ASCII has no codec in Qt")),
             codec.isEmpty());
}

void tst_DorvyCheckServer::otherClientEncoding()
{
    tree.run(socket({QStringLiteral("--options"), QStringLiteral("client_encoding=LATIN1")}));
    QCOMPARE(failure(QStringLiteral("encoding")),
             QStringLiteral("client_encoding is LATIN1, but texts are sent in UTF8: they arrive "
                            "garbled -> take client_encoding off the options, the role and the "
                            "environment (PGCLIENTENCODING)"));
}

void tst_DorvyCheckServer::fewPlacesAreLeft()
{
    PgCluster small;
    // Before 12 the senders' places are among them.
    QVERIFY2(small.start(
                 {QStringLiteral("max_connections = 12"), QStringLiteral("max_wal_senders = 0")}),
             qPrintable(small.why()));
    tree.run({QStringLiteral("--host"), small.socketDir(), QStringLiteral("--port"),
              QString::number(small.port()), QStringLiteral("--user"), small.user(),
              QStringLiteral("--database"), QStringLiteral("postgres")});
    const QString text = tree.found(warningWord, QStringLiteral("places")).value(0);
    QVERIFY2(text.contains(QStringLiteral(" of max_connections 12 are free -> each open database "
                                          "takes two")),
             qPrintable(text));
    QCOMPARE(tree.status(), 0);
}

void tst_DorvyCheckServer::otherPortIsInBetween()
{
    const WireProxy proxy(cluster.socketDir(), cluster.port());
    tree.run(socket({QStringLiteral("--host"), proxy.host(), QStringLiteral("--port"),
                     QString::number(proxy.port())}));
    QCOMPARE(tree.found(warningWord, QStringLiteral("between")),
             QStringList{QStringLiteral("the server listens on port %1, not %2: a pooler or a "
                                        "forwarded port is in between -> PgBouncer: pool_mode = "
                                        "session, and a pool_size of two for each open database")
                             .arg(cluster.port())
                             .arg(proxy.port())});
}

void tst_DorvyCheckServer::columnsOfATable()
{
    tree.run(socket({QStringLiteral("--table"), QStringLiteral("things")}));
    const auto oid = [this](const char *type) {
        return cluster.value(QStringLiteral("SELECT '%1'::regtype::oid").arg(QLatin1String(type)));
    };
    QCOMPARE(tree.found(okWord, QStringLiteral("column")),
             (QStringList{
                 QStringLiteral("id integer (23): int"), QStringLiteral("name text (25): QString"),
                 QStringLiteral("size positive (%1): int; as a parameter ?::text::positive")
                     .arg(oid("positive")),
                 QStringLiteral("at timestamp with time zone (1184): QDateTime, in UTC, said to be "
                                "local; before 2000 read ::text"),
                 QStringLiteral("price numeric(8,2) (1700): double, ::text keeps every digit; as a "
                                "parameter ?::text::numeric"),
                 QStringLiteral("key uuid (2950): QUuid; as a parameter ?::text::uuid")}));
    const QString ends = QStringLiteral("reading it ends the process");
    QCOMPARE(
        tree.found(failedWord, QStringLiteral("column")),
        (QStringList{
            QStringLiteral("span interval (1186): %1; as a parameter ?::text::interval -> write "
                           "span::text")
                .arg(ends),
            QStringLiteral("feeling mood (%1): %2; as a parameter ?::text::mood -> write "
                           "feeling::text")
                .arg(oid("mood"), ends),
            QStringLiteral("doc json (114): %1; as a parameter ?::text::json -> write doc::text")
                .arg(ends),
            QStringLiteral("list integer[] (1007): %1; as a parameter ?::text::integer[] -> write "
                           "list::text")
                .arg(ends),
            QStringLiteral("Odd Name oid (26): %1; as a parameter ?::text::oid -> write "
                           "\"Odd Name\"::int8")
                .arg(ends)}));
    QCOMPARE(tree.status(), 1);
}

void tst_DorvyCheckServer::unknownTable()
{
    tree.run(socket({QStringLiteral("--table"), QStringLiteral("nothing")}));
    QVERIFY(failure(QStringLiteral("table"))
                .startsWith(QStringLiteral("there is no table or view nothing -> ")));
    tree.run(socket({QStringLiteral("--table"), QStringLiteral("a b..")}));
    // From 16 on no name is malformed to the server, only unknown.
    const QString text = failure(QStringLiteral("table"));
    QVERIFY2(text.startsWith(cluster.major() < 16
                                 ? QStringLiteral("the server says: ")
                                 : QStringLiteral("there is no table or view a b..")),
             qPrintable(text));
}

void tst_DorvyCheckServer::columnsOfAQuery()
{
    tree.run(query(QStringLiteral("SELECT id, span AS id, name, pg_advisory_lock(1), things "
                                  "FROM things WHERE id = ? AND key = ?;")));
    const QString row = cluster.value(QStringLiteral("SELECT 'things'::regtype::oid"));
    QCOMPARE(tree.found(okWord, QStringLiteral("column")),
             (QStringList{QStringLiteral("id integer (23): int"),
                          QStringLiteral("name text (25): QString")}));
    QCOMPARE(
        tree.found(failedWord, QStringLiteral("column")),
        (QStringList{
            QStringLiteral("id interval (1186): reading it ends the process -> write id::text"),
            QStringLiteral("pg_advisory_lock void (2278): reading it ends the process -> write "
                           "pg_advisory_lock::text or call the function in a DO block"),
            QStringLiteral("things things (%1): reading it ends the process -> write "
                           "things::text")
                .arg(row)}));
    QCOMPARE(tree.found(failedWord, QStringLiteral("parameter")),
             QStringList{QStringLiteral("$2 uuid (2950): a value that is not null ends the process "
                                        "-> write ?::text::uuid")});
}

void tst_DorvyCheckServer::queryIsNotRun()
{
    cluster.run(QStringLiteral("CREATE SEQUENCE counter"));
    tree.run(query(QStringLiteral("SELECT nextval('counter')")));
    QCOMPARE(tree.found(okWord, QStringLiteral("column")),
             QStringList{QStringLiteral("nextval bigint (20): qlonglong")});
    QCOMPARE(cluster.value(QStringLiteral("SELECT is_called FROM counter")), QStringLiteral("f"));
}

void tst_DorvyCheckServer::parametersOfACommand()
{
    tree.run(query(QStringLiteral("INSERT INTO things (id, name, price, feeling, doc) "
                                  "VALUES (?, ?, ?, ?, ?)")));
    QCOMPARE(tree.found(okWord, QStringLiteral("query")),
             QStringList{QStringLiteral("returns no columns")});
    QCOMPARE(tree.found(okWord, QStringLiteral("parameter")).size(), 2);
    QCOMPARE(tree.found(warningWord, QStringLiteral("parameter")),
             QStringList{QStringLiteral("$3 numeric (1700): a value loses its fraction -> write "
                                        "?::text::numeric")});
    QCOMPARE(tree.found(failedWord, QStringLiteral("parameter")).size(), 2);
    QCOMPARE(cluster.value(QStringLiteral("SELECT count(*) FROM things")), QStringLiteral("0"));
}

void tst_DorvyCheckServer::queryThatIsNoSelect_data()
{
    QTest::addColumn<QString>("text");
    for (const char *text :
         {"CREATE TABLE never (a int)", "COPY things TO STDOUT", "SET TimeZone = 0",
          "DELETE FROM things", "DO 'BEGIN END'", "SELECT"}) {
        QTest::newRow(text) << QString::fromLatin1(text);
    }
}

void tst_DorvyCheckServer::queryThatIsNoSelect()
{
    QFETCH(QString, text);
    tree.run(query(text));
    QCOMPARE(tree.found(okWord, QStringLiteral("query")),
             QStringList{QStringLiteral("returns no columns")});
    QCOMPARE(tree.status(), 0);
    QCOMPARE(cluster.value(QStringLiteral("SELECT to_regclass('never') IS NULL")),
             QStringLiteral("t"));
}

// It cannot be joined; from PostgreSQL 16 on the server tells the types of what is prepared.
void tst_DorvyCheckServer::queryThatReturnsWhatItWrites()
{
    tree.run(query(QStringLiteral("INSERT INTO things (id) VALUES (?) RETURNING id, span")));
    if (cluster.major() < 16) {
        const QString text = tree.found(warningWord, QStringLiteral("query")).value(0);
        QVERIFY2(text.startsWith(QStringLiteral("its columns cannot be told without running it: ")),
                 qPrintable(text));
    } else {
        QCOMPARE(tree.found(failedWord, QStringLiteral("column")).size(), 1);
        QCOMPARE(tree.found(okWord, QStringLiteral("column")),
                 QStringList{QStringLiteral("column 1 integer (23): int")});
    }
    QCOMPARE(cluster.value(QStringLiteral("SELECT count(*) FROM things")), QStringLiteral("0"));
}

void tst_DorvyCheckServer::refusedQuery()
{
    tree.run(query(QStringLiteral("SELEC 1")));
    QVERIFY(failure(QStringLiteral("query"))
                .startsWith(QStringLiteral("the server says: ERROR: syntax error at or near")));
}

// Neither in asking for columns nor in asking without a second connection.
void tst_DorvyCheckServer::nothingIsLogged()
{
    const int before = cluster.log().size();
    tree.run(query(QStringLiteral("SELECT id, span FROM things WHERE id = ?")));
    tree.run(query(QStringLiteral("UPDATE things SET id = ?")));
    const QString log = cluster.log().mid(before - 1).join(QLatin1Char('\n'));
    QVERIFY2(!log.contains(QStringLiteral("ERROR")), qPrintable(log));
}

// The server asks for a value of the domain, which the driver does not know.
void tst_DorvyCheckServer::parameterOfADomainIsTheDomains()
{
    tree.run(query(QStringLiteral("INSERT INTO things (size) VALUES (?)")));
    const QString text = failure(QStringLiteral("parameter"));
    QVERIFY2(text.endsWith(QStringLiteral(": a value that is not null ends the process -> write "
                                          "?::text::positive")),
             qPrintable(text));
}

void tst_DorvyCheckServer::standby()
{
    PgCluster second;
    QVERIFY2(second.startStandbyOf(cluster), qPrintable(second.why()));
    tree.run({QStringLiteral("--host"), second.socketDir(), QStringLiteral("--port"),
              QString::number(second.port()), QStringLiteral("--user"), second.user(),
              QStringLiteral("--database"), QStringLiteral("postgres"), QStringLiteral("--query"),
              QStringLiteral("SELECT id, span FROM things WHERE id = ?")});
    const QString server = tree.found(okWord, QStringLiteral("server")).value(0);
    QVERIFY2(server.endsWith(QStringLiteral(", a standby: it takes no writes")),
             qPrintable(server));
    QCOMPARE(tree.all(failedWord),
             QStringList{QStringLiteral("column span interval (1186): reading it ends the process "
                                        "-> write span::text")});
}

QTEST_GUILESS_MAIN(tst_DorvyCheckServer)
#include "tst_dorvycheck_server.moc"
