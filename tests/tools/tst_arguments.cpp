// SPDX-FileCopyrightText: 2026 the DORVY driver developers
// SPDX-License-Identifier: MIT
//
// What dorvy-check shows of its command line.
#include "arguments.h"

#include <QtTest/QtTest>

class tst_Arguments : public QObject
{
    Q_OBJECT

private slots:
    void maskedPasswords_data();
    void maskedPasswords();
    void targetHasNoPassword();
    void connectionIsAskedFor();
};

void tst_Arguments::maskedPasswords_data()
{
    QTest::addColumn<QString>("options");
    QTest::addColumn<QString>("masked");
    const auto row = [](const char *tag, const char *options, const char *masked) {
        QTest::newRow(tag) << QString::fromLatin1(options) << QString::fromLatin1(masked);
    };
    row("none", "sslmode=require;connect_timeout=5", "sslmode=require;connect_timeout=5");
    row("alone", "password=secret", "password=***");
    row("between others", "a=1;password=secret;b=2", "a=1;password=***;b=2");
    row("blanks around", "password = secret b=2", "password = *** b=2");
    row("capitals", "PASSWORD=secret", "PASSWORD=***");
    row("in quotes", "password='se;cr et' b=2", "password=*** b=2");
    row("quote inside", "password='se\\'cret' b=2", "password=*** b=2");
    row("no closing quote", "password='se cret", "password=***");
    row("of a certificate", "sslpassword=secret", "sslpassword=***");
    row("blank without quotes", "password=sec ret;b=2", "password=***;b=2");
    row("address", "postgresql://me:secret@host/db", "postgresql://me:***@host/db");
    row("parameter of an address", "postgresql://host/db?password=secret&a=1",
        "postgresql://host/db?password=***");
    row("ampersand inside", "password=se&cret;b=1", "password=***;b=1");
    row("ampersand behind a blank", "password=sec ret&more;b=1", "password=***;b=1");
    row("told by libpq", "invalid sslmode value: \"require,password=secret\"",
        "invalid sslmode value: \"require,password=***");
    row("cut off by the server", "database \"postgresql://me:secr\" does not exist",
        "database \"postgresql://me:***\" does not exist");
    row("address without a password", "postgresql://host:5433/db", "postgresql://host:5433/db");
}

void tst_Arguments::maskedPasswords()
{
    QFETCH(QString, options);
    QFETCH(QString, masked);
    QCOMPARE(maskPasswords(options), masked);
}

void tst_Arguments::targetHasNoPassword()
{
    Arguments arguments;
    QCOMPARE(arguments.target(), QStringLiteral("libpq's defaults"));
    arguments.host = QStringLiteral("somewhere");
    arguments.port = 5433;
    arguments.database = QStringLiteral("db");
    arguments.user = QStringLiteral("me");
    arguments.password = QStringLiteral("secret");
    arguments.options = QStringLiteral("password=secret");
    QCOMPARE(arguments.target(), QStringLiteral("host=somewhere port=5433 database=db user=me "
                                                "password=*** options: password=***"));
    arguments.host = QStringLiteral("password=secret");
    arguments.database = QStringLiteral("postgresql://me:secret@somewhere/db");
    QCOMPARE(arguments.target(), QStringLiteral("host=password=*** port=5433 database=postgresql:"
                                                "//me:***@somewhere/db user=me password=*** "
                                                "options: password=***"));
}

void tst_Arguments::connectionIsAskedFor()
{
    Arguments arguments;
    QVERIFY(!arguments.hasConnection());
    arguments.password = QStringLiteral("secret"); // says nothing of a server
    QVERIFY(!arguments.hasConnection());
    arguments.port = 5432;
    QVERIFY(arguments.hasConnection());
}

QTEST_GUILESS_MAIN(tst_Arguments)
#include "tst_arguments.moc"
