// SPDX-FileCopyrightText: 2026 the DORVY driver developers
// SPDX-License-Identifier: MIT
//
// What an application's arguments can and cannot say in libpq's connection string.
#include "tests/driver/login.h"
#include "tests/support/pgcluster.h"
#include "tests/support/scriptedpeer.h"
#include "tests/support/sqlmacros.h"

#include <QtCore/QMutex>
#include <QtSql/QSqlQuery>

#include <algorithm>

using namespace ServerMessage;

namespace {

QString hlpLatin1(const char *text)
{
    return QString::fromLatin1(text);
}

// A startup message of protocol 3.0 with these keys and values, which no other follow.
QByteArray hlpStartup(const QList<QByteArray> &words)
{
    return QByteArray("\0\3\0\0", 4) + words.join('\0') + '\0' + '\0';
}

// The keywords and values that libpq finds in \a text.
QList<Parameter> hlpParsed(const QString &text)
{
    const std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> options(
        PQconninfoParse(text.toLatin1().constData(), nullptr), &PQconninfoFree);
    QList<Parameter> found;
    for (const PQconninfoOption *option = options.get(); option && option->keyword; ++option) {
        if (option->val) {
            found.append(Parameter(option->keyword, option->val));
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace

class tst_SecurityConnectionString : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(cluster.start(), qPrintable(cluster.why()));
        cluster.run(QStringLiteral("CREATE ROLE guest LOGIN"));
    }
    void init()
    {
        const QMutexLocker locker(&mutex);
        startups.clear();
        passwords.clear();
    }

    void valueAddsNoKeyword_data() { hostileValues(); }
    void valueAddsNoKeyword();
    void hostAddsNoKeyword_data() { hostileValues(); }
    void hostAddsNoKeyword();
    void databaseNameIsNoConnectionString_data();
    void databaseNameIsNoConnectionString();
    void valueWithNulIsRefused_data();
    void valueWithNulIsRefused();
    void lettersOutsideLatin1AreQuestionMarks_data();
    void lettersOutsideLatin1AreQuestionMarks();

    void laterKeywordWins_data();
    void laterKeywordWins();
    void optionsMayBeAWholeAddress();
    void optionsReachTheServer_data();
    void optionsReachTheServer();
    void malformedOptionsAreRefused_data();
    void malformedOptionsAreRefused();

    void connectionsOfAnotherPasswordAreNotShared_data();
    void connectionsOfAnotherPasswordAreNotShared();

private:
    static void hostileValues();
    // Asks for the password in the clear, and keeps what came.
    void serve(PeerLink &link);
    QByteArray lastStartup()
    {
        const QMutexLocker locker(&mutex);
        return startups.isEmpty() ? QByteArray() : startups.last();
    }
    QByteArray lastPassword()
    {
        const QMutexLocker locker(&mutex);
        return passwords.isEmpty() ? QByteArray() : passwords.last();
    }

    PgCluster cluster;
    QMutex mutex; // guards the two below
    QList<QByteArray> startups;
    QList<QByteArray> passwords;
    ScriptedPeer peer{[this](PeerLink &link) { serve(link); }}; // last: its threads use the rest
};

void tst_SecurityConnectionString::serve(PeerLink &link)
{
    const QByteArray startup = link.readUntyped();
    link.send(authentication(3));
    const QByteArray password = link.read().body;
    {
        const QMutexLocker locker(&mutex);
        startups.append(startup);
        passwords.append(password);
    }
    link.send(authenticationOk() + readyForQuery('I'));
    link.serveCommands();
}

void tst_SecurityConnectionString::hostileValues()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("keyword") << hlpLatin1("host=192.0.2.1");
    QTest::newRow("keyword behind a space") << hlpLatin1("x host=192.0.2.1");
    QTest::newRow("keyword behind a quote") << hlpLatin1("x' host='192.0.2.1");
    QTest::newRow("keyword behind an escaped quote") << hlpLatin1("x\\' host='192.0.2.1");
    QTest::newRow("keyword behind two backslashes") << hlpLatin1("x\\\\' host='192.0.2.1");
    QTest::newRow("keyword behind a doubled quote") << hlpLatin1("x'' host='192.0.2.1");
    QTest::newRow("keyword behind a newline") << hlpLatin1("x'\nhost='192.0.2.1");
    QTest::newRow("keyword behind a semicolon") << hlpLatin1("x;host=192.0.2.1");
    QTest::newRow("keyword behind an ampersand") << hlpLatin1("x?host=192.0.2.1&sslmode=disable");
    QTest::newRow("quote at the end") << hlpLatin1("x'");
    QTest::newRow("quote at the beginning") << hlpLatin1("'x");
    QTest::newRow("quote alone") << hlpLatin1("'");
    QTest::newRow("backslash at the end") << hlpLatin1("x\\");
    QTest::newRow("backslashes alone") << hlpLatin1("\\\\\\");
    QTest::newRow("backslash and quote") << hlpLatin1("\\'");
    QTest::newRow("address") << hlpLatin1("postgresql://u:p@192.0.2.1/x?sslmode=disable");
    QTest::newRow("percent signs") << hlpLatin1("%27%20host%3d192.0.2.1");
    QTest::newRow("space alone") << hlpLatin1(" ");
    QTest::newRow("control characters") << hlpLatin1("\x01\x1B[31m\b\r\n\t\x7F");
    QTest::newRow("no-break space") << hlpLatin1("x\xA0host=192.0.2.1");
    QTest::newRow("all of Latin-1's end") << hlpLatin1("\x80\x9F\xC0\xDF\xE0\xFF");
}

void tst_SecurityConnectionString::valueAddsNoKeyword()
{
    QFETCH(QString, value);
    Login login(peer.port(), "sslmode=disable");
    login.db.setDatabaseName(value);
    login.db.setUserName(value);
    login.db.setPassword(value);
    QVERIFY_SQL(login.db, login.db.open());
    const QByteArray bytes = value.toLatin1();
    QCOMPARE(lastStartup(), hlpStartup({"user", bytes, "database", bytes}));
    QCOMPARE(lastPassword(), bytes + '\0');
    const QList<Parameter> expected{
        {"dbname", bytes},      {"gssencmode", "disable"},
        {"host", "localhost"},  {"hostaddr", "127.0.0.1"},
        {"password", bytes},    {"port", QByteArray::number(peer.port())},
        {"sslmode", "disable"}, {"user", bytes}};
    QCOMPARE(hlpParsed(login.connectionString()), expected);
}

void tst_SecurityConnectionString::hostAddsNoKeyword()
{
    QFETCH(QString, value);
    Login login(peer.port(), "sslmode=disable");
    login.db.setHostName(value);
    QVERIFY_SQL(login.db, login.db.open());
    QCOMPARE(lastStartup(), hlpStartup({"user", "guest", "database", "postgres"}));
    QCOMPARE(lastPassword(), QByteArray("geheim\0", 7));
    const QList<Parameter> expected{
        {"dbname", "postgres"},     {"gssencmode", "disable"},
        {"host", value.toLatin1()}, {"hostaddr", "127.0.0.1"},
        {"password", "geheim"},     {"port", QByteArray::number(peer.port())},
        {"sslmode", "disable"},     {"user", "guest"}};
    QCOMPARE(hlpParsed(login.connectionString()), expected);
}

void tst_SecurityConnectionString::databaseNameIsNoConnectionString_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name :
         {"host=192.0.2.1", "host=192.0.2.1 user=evil", "postgresql://evil@192.0.2.1/x",
          "postgres://192.0.2.1", "service=evil", "user=evil sslmode=disable"}) {
        QTest::newRow(name) << hlpLatin1(name);
    }
}

void tst_SecurityConnectionString::databaseNameIsNoConnectionString()
{
    QFETCH(QString, name);
    Login login(peer.port(), "sslmode=disable");
    login.db.setHostName(QString());
    login.db.setDatabaseName(name); // the first in the connection string
    QVERIFY_SQL(login.db, login.db.open());
    QCOMPARE(lastStartup(), hlpStartup({"user", "guest", "database", name.toLatin1()}));
    QVERIFY(parameters(login.own()).contains({"dbname", name.toLatin1()}));
    QVERIFY(parameters(login.own()).contains({"hostaddr", "127.0.0.1"}));
}

void tst_SecurityConnectionString::valueWithNulIsRefused_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    const QString cut = QString::fromLatin1("geheim\0more", 11);
    QTest::newRow("user") << cut << QString();
    QTest::newRow("password") << hlpLatin1("guest") << cut;
}

// The connection string ends at the NUL, within the quotes.
void tst_SecurityConnectionString::valueWithNulIsRefused()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    Login login(peer.port(), "sslmode=disable");
    login.db.setUserName(user);
    login.db.setPassword(password);
    verifyRefused(login, QStringLiteral("unterminated quoted string in connection info string"));
    QCOMPARE(lastStartup(), QByteArray());
}

void tst_SecurityConnectionString::lettersOutsideLatin1AreQuestionMarks_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("Cyrillic") << QStringLiteral("пароль") << QByteArray("??????");
    QTest::newRow("mixed") << QStringLiteral("aбü") << QByteArray("a?\xFC");
    QTest::newRow("euro sign") << QStringLiteral("€5") << QByteArray("?5");
    QTest::newRow("two code units") << QString::fromUtf8("\xF0\x9F\x98\x80") << QByteArray("??");
    QTest::newRow("the first one") << QString(QChar(0x100)) << QByteArray("?");
    // Letters whose low byte is a quote, a backslash, a space or a NUL.
    QTest::newRow("low byte of a quote") << QString(QChar(0x127)) << QByteArray("?");
    QTest::newRow("low byte of a backslash") << QString(QChar(0x15C)) << QByteArray("?");
    QTest::newRow("low byte of a space") << QString(QChar(0x120)) << QByteArray("?");
    QTest::newRow("low byte of a NUL") << QString(QChar(0x400)) << QByteArray("?");
    QTest::newRow("low byte of a quote, many")
        << QString(40, QChar(0x127)) << QByteArray("????????????????????????????????????????");
    QTest::newRow("quotes of typography")
        << QStringLiteral("\u2019 \u02BC \uFF07") << QByteArray("? ? ?");
}

void tst_SecurityConnectionString::lettersOutsideLatin1AreQuestionMarks()
{
    QFETCH(QString, value);
    QFETCH(QByteArray, sent);
    Login login(peer.port(), "sslmode=disable");
    login.db.setDatabaseName(value);
    login.db.setUserName(value);
    login.db.setPassword(value);
    QVERIFY_SQL(login.db, login.db.open());
    QCOMPARE(lastStartup(), hlpStartup({"user", sent, "database", sent}));
    QCOMPARE(lastPassword(), sent + '\0');
}

void tst_SecurityConnectionString::laterKeywordWins_data()
{
    QTest::addColumn<QByteArray>("options");
    QTest::addColumn<QByteArray>("startup");
    QTest::addColumn<QByteArray>("password");
    const QByteArray own("geheim\0", 7);
    QTest::newRow("user") << QByteArray("user=other")
                          << hlpStartup({"user", "other", "database", "postgres"}) << own;
    QTest::newRow("password") << QByteArray("password=other")
                              << hlpStartup({"user", "guest", "database", "postgres"})
                              << QByteArray("other\0", 6);
    QTest::newRow("database") << QByteArray("dbname=other")
                              << hlpStartup({"user", "guest", "database", "other"}) << own;
    QTest::newRow("the last of two")
        << QByteArray("user=first;user=second")
        << hlpStartup({"user", "second", "database", "postgres"}) << own;
    QTest::newRow("host and port") << QByteArray("host=127.0.0.1")
                                   << hlpStartup({"user", "guest", "database", "postgres"}) << own;
}

void tst_SecurityConnectionString::laterKeywordWins()
{
    QFETCH(QByteArray, options);
    QFETCH(QByteArray, startup);
    QFETCH(QByteArray, password);
    Login login(1, "sslmode=disable;port=" + QByteArray::number(peer.port()) + ';' + options);
    login.db.setHostName(QStringLiteral("nowhere.invalid"));
    QVERIFY_SQL(login.db, login.db.open());
    QCOMPARE(lastStartup(), startup);
    QCOMPARE(lastPassword(), password);
}

// Where nothing stands before them, libpq reads an address.
void tst_SecurityConnectionString::optionsMayBeAWholeAddress()
{
    Login login(-1);
    login.db.setHostName(QString());
    login.db.setDatabaseName(QString());
    login.db.setUserName(QString());
    login.db.setPassword(QString());
    login.db.setConnectOptions(
        QStringLiteral("postgresql://other:secret@127.0.0.1:%1/base?sslmode=disable")
            .arg(peer.port()));
    QVERIFY_SQL(login.db, login.db.open());
    QCOMPARE(lastStartup(), hlpStartup({"user", "other", "database", "base"}));
    QCOMPARE(lastPassword(), QByteArray("secret\0", 7));
}

void tst_SecurityConnectionString::optionsReachTheServer_data()
{
    QTest::addColumn<QByteArray>("options");
    QTest::addColumn<QByteArray>("applicationName");
    QTest::newRow("plain") << QByteArray("application_name=a") << QByteArray("a");
    QTest::newRow("quoted") << QByteArray("application_name='a b'") << QByteArray("a b");
    QTest::newRow("semicolon in quotes")
        << QByteArray("application_name='a;b'") << QByteArray("a b");
    QTest::newRow("backslash before a quote")
        << QByteArray("application_name='a\\'b'") << QByteArray("a'b");
    QTest::newRow("quote within a value")
        << QByteArray("application_name=it's") << QByteArray("it's");
    QTest::newRow("spaces around the sign")
        << QByteArray("application_name = a") << QByteArray("a");
    QTest::newRow("semicolons alone") << QByteArray(";;application_name=a;;") << QByteArray("a");
    QTest::newRow("keyword in a value")
        << QByteArray("application_name='user=evil'") << QByteArray("user=evil");
}

void tst_SecurityConnectionString::optionsReachTheServer()
{
    QFETCH(QByteArray, options);
    QFETCH(QByteArray, applicationName);
    Login login(peer.port(), "sslmode=disable;" + options);
    QVERIFY_SQL(login.db, login.db.open());
    QCOMPARE(lastStartup(), hlpStartup({"user", "guest", "database", "postgres", "application_name",
                                        applicationName}));
    QCOMPARE(lastPassword(), QByteArray("geheim\0", 7));
}

void tst_SecurityConnectionString::malformedOptionsAreRefused_data()
{
    QTest::addColumn<QByteArray>("options");
    QTest::addColumn<QString>("words");
    QTest::newRow("open quote") << QByteArray("application_name='a")
                                << QStringLiteral(
                                       "unterminated quoted string in connection info string");
    QTest::newRow("word") << QByteArray("nonsense")
                          << QStringLiteral("missing \"=\" after \"nonsense\" in connection info "
                                            "string");
    // What stands in the options is the application's to quote, a password too.
    QTest::newRow("password with a space, unquoted")
        << QByteArray("password=two words")
        << QStringLiteral("missing \"=\" after \"words\" in connection info string");
    QTest::newRow("keyword that is none")
        << QByteArray("nonsense=1") << QStringLiteral("invalid connection option \"nonsense\"");
    QTest::newRow("value that is none")
        << QByteArray("sslmode=nonsense") << QStringLiteral("invalid sslmode value: \"nonsense\"");
    QTest::newRow("address behind a keyword")
        << QByteArray("postgresql://192.0.2.1/x")
        << QStringLiteral("missing \"=\" after \"postgresql://192.0.2.1/x\"");
}

void tst_SecurityConnectionString::malformedOptionsAreRefused()
{
    QFETCH(QByteArray, options);
    QFETCH(QString, words);
    Login login(peer.port(), options);
    verifyRefused(login, words);
    QCOMPARE(lastStartup(), QByteArray());
}

void tst_SecurityConnectionString::connectionsOfAnotherPasswordAreNotShared_data()
{
    QTest::addColumn<QString>("one");
    QTest::addColumn<QString>("other");
    QTest::addColumn<bool>("shared");
    QTest::newRow("the same") << hlpLatin1("one") << hlpLatin1("one") << true;
    QTest::newRow("another") << hlpLatin1("one") << hlpLatin1("two") << false;
    QTest::newRow("upper case") << hlpLatin1("one") << hlpLatin1("One") << false;
    QTest::newRow("none") << hlpLatin1("one") << QString() << false;
    QTest::newRow("alike on the wire") << QStringLiteral("д") << QStringLiteral("ж") << false;
}

// The server lets all of them in, so that the password alone tells them apart.
void tst_SecurityConnectionString::connectionsOfAnotherPasswordAreNotShared()
{
    QFETCH(QString, one);
    QFETCH(QString, other);
    QFETCH(bool, shared);
    const auto pool = QSharedPointer<Dorvy3Transacted>::create();
    Login first(cluster.port(), "sslmode=disable", pool, QStringLiteral("first"));
    Login second(cluster.port(), "sslmode=disable", pool, QStringLiteral("second"));
    first.db.setPassword(one);
    second.db.setPassword(other);
    QVERIFY_SQL(first.db, first.db.open());
    QVERIFY_SQL(second.db, second.db.open());
    QSqlQuery query(first.db);
    QVERIFY_SQL(query, query.exec(QStringLiteral("SELECT 1")));
    const int spare = PQbackendPID(first.borrowed());
    query.clear(); // whose connection is in the pool now
    QSqlQuery otherQuery(second.db);
    QVERIFY_SQL(otherQuery, otherQuery.exec(QStringLiteral("SELECT 1")));
    QCOMPARE(PQbackendPID(second.borrowed()) == spare, shared);
}

QTEST_GUILESS_MAIN(tst_SecurityConnectionString)
#include "tst_security_connectionstring.moc"
