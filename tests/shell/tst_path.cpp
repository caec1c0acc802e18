#include <QDir>
#include <QtTest>

#include "Forms.h"
#include "Globals.h"
#include "Modal.h"
#include "Program.h"
#include "ProgramSandbox.h"
#include "Shell.h"
#include "Startup.h"
#include "TestDataFolder.h"
#include "frmAccMain.h"
#include "frmPath.h"

using namespace orvik;
using namespace orvik::shell;
using orvik::testing::ProgramSandbox;
using orvik::testing::TestDataFolder;

class TestPath : public QObject {
    Q_OBJECT

  private slots:
    void browseTakesTheFolderOfAnAccMdb_data();
    void browseTakesTheFolderOfAnAccMdb();
    void browseRefusesOtherFiles_data();
    void browseRefusesOtherFiles();
    void okWritesExactlyOneLine_data();
    void okWritesExactlyOneLine();
    void cancelWritesNothing();
    void failedWriteSaysSoAndChangesNothing();
    void hintsFollowTheMouseAndTheFocus();
    void startUpShowsThisDialogAndUsesTheNewFolder();
};

void TestPath::browseTakesTheFolderOfAnAccMdb_data() {
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("accMdb");  // where start-up then looks for it
    QTest::newRow("upper case, blanks") << "/srv/帳務 資料/ACC.MDB"
                                        << "/srv/帳務 資料"
                                        << "/srv/帳務 資料/acc.mdb";
    QTest::newRow("at the root") << "/acc.mdb"
                                 << "/"
                                 << "/acc.mdb";
}

void TestPath::browseTakesTheFolderOfAnAccMdb() {
    QFETCH(QString, chosen);
    QFETCH(QString, folder);
    QFETCH(QString, accMdb);
    ProgramSandbox sandbox;
    app::gDataPath = "/srv/old";
    frmPath* w = app::Forms::get<frmPath>();
    QCOMPARE(w->txtPth[0]->text(), QStringLiteral("/srv/old"));
    sandbox.prompts().expectFile(chosen);
    w->cmdPth[0]->click();
    QCOMPARE(w->txtPth[0]->text(), folder);
    QCOMPARE(w->lbDes->text(), frmPath::kBrowseHint);
    const auto& asked = sandbox.prompts().shown().at(0);
    QCOMPARE(asked.filter, QStringLiteral("資料庫 檔案(acc.mdb)|acc.mdb"));
    QCOMPARE(asked.folder, QStringLiteral("/srv/old"));
    w->Command5->click();
    QCOMPARE(sandbox.readAccPath(), folder.toUtf8() + "\r\n");
    QCOMPARE(app::DataFile(QStringLiteral("acc.mdb")), accMdb);
}

void TestPath::browseRefusesOtherFiles_data() {
    QTest::addColumn<QString>("chosen");
    QTest::newRow("cancelled") << "";
    QTest::newRow("other database") << "/srv/data/voro3.mdb";
    QTest::newRow("name ending in acc.mdb") << "/srv/data/myacc.mdb";
    QTest::newRow("backup") << "/srv/data/acc.mdb.bak";
}

void TestPath::browseRefusesOtherFiles() {
    QFETCH(QString, chosen);
    ProgramSandbox sandbox;
    app::gDataPath = "/srv/old";
    frmPath* w = app::Forms::get<frmPath>();
    sandbox.prompts().expectFile(chosen).expectMessage(QStringLiteral("路徑錯誤"));
    w->cmdPth[0]->click();
    const auto& refusal = sandbox.prompts().shown().at(1);
    QCOMPARE(refusal.text, QStringLiteral("路徑錯誤"));
    QCOMPARE(refusal.title, QStringLiteral("Orvik"));
    QCOMPARE(refusal.icon, app::Icon::Critical);
    QCOMPARE(w->txtPth[0]->text(), QStringLiteral("/srv/old"));
}

void TestPath::okWritesExactlyOneLine_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("refused");
    QTest::newRow("folder") << "/srv/帳務 資料" << false;
    QTest::newRow("empty box") << "" << false;
    QTest::newRow("server") << "postgresql://db.office.lan:5433/books?sslmode=require" << false;
    QTest::newRow("server with its user") << "postgresql://orvik@db.office.lan/books" << false;
    QTest::newRow("service") << "service=orvik" << false;
    // The password belongs in ~/.pgpass, not in a file every user of the program reads.
    QTest::newRow("password in the URI") << "postgresql://orvik:s3cret@db.office.lan/books" << true;
    QTest::newRow("password as a parameter")
        << "postgres://db.office.lan/books?password=s3cret&sslmode=require" << true;
}

void TestPath::okWritesExactlyOneLine() {
    QFETCH(QString, typed);
    QFETCH(bool, refused);
    ProgramSandbox sandbox;
    QVERIFY(sandbox.writeAccPath("/srv/old\r\nsecond line\r\n"));
    app::gDataPath = "/srv/old";
    frmPath* w = app::Forms::get<frmPath>();
    w->txtPth[0]->setText(typed);
    if (refused) {
        sandbox.prompts().expectMessage("資料庫路徑裡不可寫密碼");
        w->Command5->click();
        QCOMPARE(sandbox.readAccPath(), QByteArray("/srv/old\r\nsecond line\r\n"));
        QCOMPARE(app::gDataPath, QString("/srv/old"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(app::Forms::isLoaded<frmPath>());  // the dialog stays for another try
        w->cmdCencal->click();
    } else {
        w->Command5->click();
        QCOMPARE(sandbox.readAccPath(), typed.toUtf8() + "\r\n");
        QCOMPARE(app::gDataPath, typed);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!app::Forms::isLoaded<frmPath>());
}

void TestPath::cancelWritesNothing() {
    ProgramSandbox sandbox;
    QVERIFY(sandbox.writeAccPath("/srv/old\r\n"));
    app::gDataPath = "/srv/old";
    frmPath* w = app::Forms::get<frmPath>();
    sandbox.prompts().expectFile("/srv/new/acc.mdb");
    w->cmdPth[0]->click();
    QCOMPARE(w->txtPth[0]->text(), QStringLiteral("/srv/new"));
    w->cmdCencal->click();
    QCOMPARE(sandbox.readAccPath(), QByteArray("/srv/old\r\n"));
    QCOMPARE(app::gDataPath, QStringLiteral("/srv/old"));
}

void TestPath::failedWriteSaysSoAndChangesNothing() {
    ProgramSandbox sandbox;
    // A folder in the file's place cannot be written over, even by an administrator.
    QVERIFY(QDir(sandbox.programFolder()).mkdir("accpath.ini"));
    app::gDataPath = "/srv/old";
    frmPath* w = app::Forms::get<frmPath>();
    w->show();
    w->txtPth[0]->setText("/srv/new");
    sandbox.prompts().expectMessage(QStringLiteral("accpath.ini"));
    w->Command5->click();
    QCOMPARE(sandbox.prompts().shown().at(0).icon, app::Icon::Critical);
    QCOMPARE(app::gDataPath, QStringLiteral("/srv/old"));
    QVERIFY(w->isVisible());  // the user may correct it or cancel
}

void TestPath::hintsFollowTheMouseAndTheFocus() {
    ProgramSandbox sandbox;
    app::gDataPath = "/srv/old";
    frmPath* w = app::Forms::get<frmPath>();
    w->show();
    QVERIFY(QTest::qWaitForWindowActive(w));
    w->Command5->setFocus();
    w->lbDes->clear();
    QTest::mouseMove(w->lb[0]);
    QTRY_COMPARE(w->lbDes->text(), frmPath::kRowHint);

    w->lbDes->clear();
    w->txtPth[0]->setFocus();
    QCOMPARE(w->lbDes->text(), frmPath::kRowHint);
    QTRY_COMPARE(w->txtPth[0]->selectedText(), QStringLiteral("/srv/old"));
}

void TestPath::startUpShowsThisDialogAndUsesTheNewFolder() {
    TestDataFolder good;
    QTemporaryDir empty;
    ProgramSandbox sandbox;
    QVERIFY(sandbox.writeAccPath(empty.path().toUtf8() + "\r\n"));
    installStartupForms();

    int shown = 0;
    app::ScopedModalHook hook([&](QWidget* form) {
        auto* w = qobject_cast<frmPath*>(form);
        QVERIFY(w);
        ++shown;
        QCOMPARE(w->txtPth[0]->text(), empty.path());
        sandbox.prompts().expectFile(good.path() + "/acc.mdb");
        w->cmdPth[0]->click();
        w->Command5->click();
    });
    sandbox.prompts().expectMessage(QStringLiteral("3024"));
    app::Main();

    QCOMPARE(shown, 1);
    QVERIFY(!app::ProgramEnded());
    QCOMPARE(app::gDataPath, good.path());
    QCOMPARE(sandbox.readAccPath(), good.path().toUtf8() + "\r\n");
    QVERIFY(app::dbAcc && app::dbGeneral && app::dbPrint);
    QCOMPARE(app::dbAcc->path(), good.filePath("acc.mdb"));
    QVERIFY(app::Forms::isLoaded<frmAccMain>());
    QVERIFY(app::Forms::get<frmAccMain>()->isVisible());
}

QTEST_MAIN(TestPath)
#include "tst_path.moc"
