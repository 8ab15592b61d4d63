#pragma once

#include "app/main_window_ui.h"
#include "content/HowToGuide.h"
#include "content/Labels.h"
#include "crypto/RsaKeyValue.h"

#include <QByteArray>
#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QVector>

#include <optional>
#include <utility>

class FilePath;
class genKeys;

// The one main window: the form, the session's keys and every tab's handlers.
// Handlers of each tab live in their own source file under screens/.
class Window : public QMainWindow, public Ui_MainWindow
{
    Q_OBJECT

public:
    explicit Window(QWidget* parent = nullptr);
    ~Window() override;

    // Session key state (Load Key Pairs tab); read by Password Exchange.
    std::optional<RsaKeyValue> public_key;
    std::optional<RsaKeyValue> private_key;
    bool public_key_loaded = false;
    bool private_key_loaded = false;
    // Whether a key box still holds the text that its loaded key was read
    // from: only then does it tell that key (screens/KeyFingerprints.cpp).
    bool holdsLoadedKeyText(const QTextEdit* box) const;

    Labels labels;
    howToGuide howTos;
    int howToSize = 9;
    int toggleDPI = 0;

    int originalWindowWidth = 0;
    int originalWindowHeight = 0;
    // Every placed widget with its design rectangle, in the order the form makes them.
    WidgetTable widgetDict;

    bool keyPairWindowOpen = false;
    QPointer<genKeys> dialog;

    // What the key generation window hands over when it has made a pair: each
    // given PEM text replaces its key box, and then both boxes are loaded as
    // LOAD KEYS does, with its notices. Nothing happens when neither is given.
    void loadGeneratedKeys(const std::optional<QString>& privatePem, const std::optional<QString>& publicPem);

public slots:
    // Load Key Pairs
    void loadKeys();
    void selectPrivateKey();
    void selectPublicKey();
    void generateKeyPair();

    // Password Exchange
    void RSAEncrypt();
    void RSADecrypt();
    void revealPWSender();
    void revealPSReceiver();

    // Messages
    void messageEncrypt();
    void messageDecrypt();
    void revealPWMessage();

    // Encrypted Notes
    void loadEncryptedFile();
    void notesDecrypt();
    void encryptAndSave();
    void revealNotesPW();

    // How To Guide
    void selectHowTo();
    void youAreSender();

    // Font-size modes
    void useLowDPI();
    void useHighDPI();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void connectSignalsSlots();
    void makeConnections();
    void setupWidgetDict();
    // Texts that a window smaller than its design has no room for, set smaller.
    void fitTexts();

    // What the tabs add to their widgets beyond the form (screens/ScreenSetup.cpp).
    void setupScreens();

    // Key fingerprints on the key boxes and the cipher box (screens/KeyFingerprints.cpp).
    void setupKeyFingerprints();
    void showLoadedKeys();
    void showCipherKey(const RsaKeyValue& key);
    // The length and digest of the text that LOAD KEYS last read a key box's
    // key from.
    struct KeyBoxText
    {
        int length = -1;
        QByteArray digest;
    };
    void rememberLoadedKeyText(const QTextEdit* box, const QString& text);
    KeyBoxText loadedPublicKeyText;
    KeyBoxText loadedPrivateKeyText;

    // What a file dropped on the key boxes (screens/LoadKeysTab.cpp) and on the
    // note box (screens/NotesTab.cpp) does: what their buttons do with a file.
    void setupKeyFileDrops();
    void setupNoteFileDrops();
    void loadNoteFile(const FilePath& file);
};
