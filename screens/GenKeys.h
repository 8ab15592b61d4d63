#pragma once

#include "crypto/RsaKeyValue.h"
#include "screens/gen_keys_ui.h"

#include <QMainWindow>
#include <QRect>
#include <QString>
#include <QVector>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QCloseEvent;
class QResizeEvent;
struct KeyFile;
struct KeyFileTexts;

// The key generation window: makes a new RSA-2048 pair, saves it as the key
// file set if asked, and hands the PEM texts that the user asked to load to
// whoever listens (the main window puts them into its Load Key Pairs boxes and
// loads them). It closes itself once a pair is made, and deletes itself
// whenever it closes.
class genKeys : public QMainWindow, public Ui_GenKeysWindow
{
    Q_OBJECT

public:
    explicit genKeys(QWidget* parent);
    ~genKeys() override;

    // The folder field's text as a path: backslashes become slashes, and an
    // empty text is the current working directory.
    static QString pathFromFolderText(const QString& text);
    // The folder that the field shows when the window opens.
    static QString defaultFolderText();

    // Where Generate gets its key pair from; by default a fresh 2048-bit pair
    // from newRsaKeyPair. Tests hand in pairs made once, or a failure. An empty
    // function restores the default.
    using KeyPairSource = std::function<std::optional<RsaKeyValue>()>;
    static void setKeyPairSource(KeyPairSource source);

    // The main window this one belongs to.
    QWidget* parenty = nullptr;
    QString save_folder;
    bool save_folder_not_set = true;
    // Every placed widget with its design rectangle, in the order the form makes them.
    WidgetTable widgetDict;

signals:
    // A pair has been made: the PEM text of each key that the user asked to
    // load, none for the other. The texts are wiped once the listeners return,
    // so a listener copies what it keeps.
    void keysReady(const std::optional<QString>& privatePem, const std::optional<QString>& publicPem);
    // The window is closing, by the user or once a pair is made.
    void closed();

public slots:
    void enableGenBrowseFiles();
    void browseFiles();
    void generateKeys();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setupSize();
    // Asks before a file or a link at one of the set's names is replaced,
    // naming them; marks those to be replaced when the answer is Yes. False
    // for No. Nothing is asked when every name is free.
    bool mayReplaceFilesOf(std::vector<KeyFile>& set);
    // Writes the key file set all or nothing; on a failure shows one "Error"
    // notice, and no name of the set has changed. True when every file was
    // written.
    bool saveKeyFiles(const std::vector<KeyFile>& set, const KeyFileTexts& texts);
};
