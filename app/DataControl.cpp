#include "app/DataControl.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace {

// Read before main(), while the environment is still as the program was
// started: the Wayland library takes WAYLAND_SOCKET out of it once Qt has
// connected through it.
const bool g_displayHandedOver = std::getenv("WAYLAND_SOCKET") != nullptr;

// The protocol's interfaces, as wayland-scanner would describe them: each
// request and event by name, argument signature ("n" a new object, "o" an
// object, "?o" one that may be null, "s" a string, "h" a file descriptor; a
// leading "2" for those that came with version 2) and the interfaces of its
// object arguments.
extern const wl_interface kManager;
extern const wl_interface kDevice;
extern const wl_interface kSource;
extern const wl_interface kOffer;

const wl_interface* kTypes[] = {
    nullptr, nullptr, // strings and file descriptors, and no arguments at all
    &kSource, // create_data_source
    &kDevice, &wl_seat_interface, // get_data_device
    &kSource, // set_selection, set_primary_selection
    &kOffer, // data_offer, selection, primary_selection
};
const wl_interface** const kNone = kTypes;
const wl_interface** const kNewSource = kTypes + 2;
const wl_interface** const kNewDevice = kTypes + 3;
const wl_interface** const kSourceArgument = kTypes + 5;
const wl_interface** const kOfferArgument = kTypes + 6;

const wl_message kManagerRequests[] = {
    {"create_data_source", "n", kNewSource},
    {"get_data_device", "no", kNewDevice},
    {"destroy", "", kNone},
};
const wl_message kDeviceRequests[] = {
    {"set_selection", "?o", kSourceArgument},
    {"destroy", "", kNone},
    {"set_primary_selection", "2?o", kSourceArgument},
};
const wl_message kDeviceEvents[] = {
    {"data_offer", "n", kOfferArgument},
    {"selection", "?o", kOfferArgument},
    {"finished", "", kNone},
    {"primary_selection", "2?o", kOfferArgument},
};
const wl_message kSourceRequests[] = {
    {"offer", "s", kNone},
    {"destroy", "", kNone},
};
const wl_message kSourceEvents[] = {
    {"send", "sh", kNone},
    {"cancelled", "", kNone},
};
const wl_message kOfferRequests[] = {
    {"receive", "sh", kNone},
    {"destroy", "", kNone},
};
const wl_message kOfferEvents[] = {
    {"offer", "s", kNone},
};

const wl_interface kManager = {"zwlr_data_control_manager_v1", 2, 3, kManagerRequests, 0, nullptr};
const wl_interface kDevice = {"zwlr_data_control_device_v1", 2, 3, kDeviceRequests, 4, kDeviceEvents};
const wl_interface kSource = {"zwlr_data_control_source_v1", 1, 2, kSourceRequests, 2, kSourceEvents};
const wl_interface kOffer = {"zwlr_data_control_offer_v1", 1, 2, kOfferRequests, 1, kOfferEvents};

// The requests' numbers, in the order above.
enum : uint32_t
{
    kCreateDataSource = 0,
    kGetDataDevice = 1,
    kManagerDestroy = 2,
    kSetSelection = 0,
    kDeviceDestroy = 1,
    kSetPrimarySelection = 2,
    kSourceOffer = 0,
    kSourceDestroy = 1,
    kOfferDestroy = 1,
};

// The version of the protocol that is used at most: 2 brought the primary selection.
constexpr uint32_t kVersion = 2;

// The types the empty text is offered as: what Qt offers for a text, and
// what X programs ask for through XWayland.
const char* const kTextTypes[] = {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "STRING", "TEXT"};

void destroyProxy(wl_proxy* proxy, uint32_t destructor)
{
    if (proxy) {
        wl_proxy_marshal_flags(proxy, destructor, nullptr, wl_proxy_get_version(proxy), WL_MARSHAL_FLAG_DESTROY);
    }
}

template<typename Listener> void listen(wl_proxy* proxy, const Listener& listener, void* data)
{
    // The library calls the listener's members as an array of functions, in
    // the order of the interface's events.
    wl_proxy_add_listener(proxy, reinterpret_cast<void (**)(void)>(const_cast<Listener*>(&listener)), data);
}

} // namespace

struct DataControl::Listeners
{
    static void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
    {
        auto* self = static_cast<DataControl*>(data);
        if (!self->m_seat && std::strcmp(interface, wl_seat_interface.name) == 0) {
            self->m_seat = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        } else if (!self->m_manager && std::strcmp(interface, kManager.name) == 0) {
            self->m_manager
                = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &kManager, std::min(version, kVersion)));
        }
    }
    static void globalRemove(void*, wl_registry*, uint32_t) { }

    // Every change of the desktop's selection comes to the device as an
    // offer, which is never read: it goes at once.
    static void dataOffer(void*, wl_proxy*, wl_proxy*) { }
    static void selection(void*, wl_proxy*, wl_proxy* offer) { destroyProxy(offer, kOfferDestroy); }
    static void finished(void* data, wl_proxy*)
    {
        // The seat is gone.
        auto* self = static_cast<DataControl*>(data);
        destroyProxy(self->m_device, kDeviceDestroy);
        self->m_device = nullptr;
    }

    // The empty text: nothing to write.
    static void send(void* data, wl_proxy*, const char*, int32_t fd)
    {
        ::close(fd);
        static_cast<DataControl*>(data)->m_read = true;
    }
    // Something else took its place.
    static void cancelled(void* data, wl_proxy* source)
    {
        auto* self = static_cast<DataControl*>(data);
        for (int slot = 0; slot < 2; ++slot) {
            if (self->m_sources[slot] == source) {
                self->dropSource(slot);
            }
        }
    }

    static void done(void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }
};

namespace {

const wl_registry_listener kRegistryListener = {&DataControl::Listeners::global, &DataControl::Listeners::globalRemove};

struct
{
    void (*dataOffer)(void*, wl_proxy*, wl_proxy*);
    void (*selection)(void*, wl_proxy*, wl_proxy*);
    void (*finished)(void*, wl_proxy*);
    void (*primarySelection)(void*, wl_proxy*, wl_proxy*);
} const kDeviceListener = {&DataControl::Listeners::dataOffer, &DataControl::Listeners::selection,
    &DataControl::Listeners::finished, &DataControl::Listeners::selection};

struct
{
    void (*send)(void*, wl_proxy*, const char*, int32_t);
    void (*cancelled)(void*, wl_proxy*);
} const kSourceListener = {&DataControl::Listeners::send, &DataControl::Listeners::cancelled};

const wl_callback_listener kDoneListener = {&DataControl::Listeners::done};

} // namespace

std::unique_ptr<DataControl> DataControl::connectToDisplay()
{
    if (g_displayHandedOver || !QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        return nullptr;
    }
    std::unique_ptr<DataControl> control(new DataControl);
    if (!control->open()) {
        return nullptr;
    }
    return control;
}

DataControl::~DataControl()
{
    closeConnection();
}

bool DataControl::open()
{
    // The display Qt connected to: WAYLAND_DISPLAY, or its default.
    m_display = wl_display_connect(nullptr);
    if (!m_display) {
        return false;
    }
    m_registry = reinterpret_cast<wl_proxy*>(wl_display_get_registry(m_display));
    wl_registry_add_listener(reinterpret_cast<wl_registry*>(m_registry), &kRegistryListener, this);
    if (!roundtrip() || !m_seat || !m_manager) {
        closeConnection();
        return false;
    }
    m_device = static_cast<wl_proxy*>(wl_proxy_marshal_flags(
        m_manager, kGetDataDevice, &kDevice, wl_proxy_get_version(m_manager), 0, nullptr, m_seat));
    listen(m_device, kDeviceListener, this);
    if (!roundtrip() || !m_device) {
        closeConnection();
        return false;
    }
    m_notifier = new QSocketNotifier(wl_display_get_fd(m_display), QSocketNotifier::Read, this);
    QObject::connect(m_notifier, &QSocketNotifier::activated, this, &DataControl::readEvents);
    return true;
}

bool DataControl::canSet(QClipboard::Mode mode) const
{
    switch (mode) {
    case QClipboard::Clipboard:
        return m_device != nullptr;
    case QClipboard::Selection:
        return m_device && wl_proxy_get_version(m_device) >= 2;
    default:
        return false;
    }
}

bool DataControl::putEmptyText(QClipboard::Mode mode)
{
    if (!canSet(mode)) {
        return false;
    }
    auto* source = static_cast<wl_proxy*>(
        wl_proxy_marshal_flags(m_manager, kCreateDataSource, &kSource, wl_proxy_get_version(m_manager), 0, nullptr));
    listen(source, kSourceListener, this);
    for (const char* type : kTextTypes) {
        wl_proxy_marshal_flags(source, kSourceOffer, nullptr, wl_proxy_get_version(source), 0, type);
    }
    const int slot = mode == QClipboard::Selection ? 1 : 0;
    dropSource(slot);
    m_sources[slot] = source;
    wl_proxy_marshal_flags(m_device, mode == QClipboard::Selection ? kSetPrimarySelection : kSetSelection, nullptr,
        wl_proxy_get_version(m_device), 0, source);
    return roundtrip();
}

// Sends what is pending and waits, for at most kAnswerTime, until the
// compositor has handled it, dispatching what comes meanwhile. Gives the
// connection up where it fails or the time runs out.
bool DataControl::roundtrip()
{
    if (!m_display) {
        return false;
    }
    bool done = false;
    wl_callback* callback = wl_display_sync(m_display);
    wl_callback_add_listener(callback, &kDoneListener, &done);
    const int fd = wl_display_get_fd(m_display);
    QElapsedTimer waited;
    waited.start();
    bool failed = false;
    while (!done && !failed) {
        if (wl_display_dispatch_pending(m_display) < 0) {
            failed = true;
            break;
        }
        if (done) {
            break;
        }
        if (wl_display_flush(m_display) < 0 && errno != EAGAIN) {
            failed = true;
            break;
        }
        if (wl_display_prepare_read(m_display) != 0) {
            continue; // events came meanwhile: dispatch them first
        }
        const qint64 left = kAnswerTime.count() - waited.elapsed();
        pollfd readable = {fd, POLLIN, 0};
        const int ready = left > 0 ? ::poll(&readable, 1, int(left)) : 0;
        if (ready <= 0) {
            wl_display_cancel_read(m_display);
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            failed = true;
            break;
        }
        if (wl_display_read_events(m_display) < 0) {
            failed = true;
        }
    }
    // Dropped whether or not it came: a late answer then finds no listener.
    wl_callback_destroy(callback);
    if (failed || wl_display_get_error(m_display) != 0) {
        closeConnection();
        return false;
    }
    return true;
}

void DataControl::readEvents()
{
    if (wl_display_prepare_read(m_display) == 0) {
        // The socket is readable: this does not wait.
        if (wl_display_read_events(m_display) < 0) {
            closeConnection();
            return;
        }
    }
    if (wl_display_dispatch_pending(m_display) < 0 || (wl_display_flush(m_display) < 0 && errno != EAGAIN)) {
        closeConnection();
    }
}

void DataControl::dropSource(int slot)
{
    destroyProxy(m_sources[slot], kSourceDestroy);
    m_sources[slot] = nullptr;
}

void DataControl::closeConnection()
{
    if (!m_display) {
        return;
    }
    delete m_notifier;
    m_notifier = nullptr;
    dropSource(0);
    dropSource(1);
    destroyProxy(m_device, kDeviceDestroy);
    m_device = nullptr;
    destroyProxy(m_manager, kManagerDestroy);
    m_manager = nullptr;
    if (m_seat) {
        wl_proxy_destroy(m_seat);
        m_seat = nullptr;
    }
    if (m_registry) {
        wl_proxy_destroy(m_registry);
        m_registry = nullptr;
    }
    // Whatever it still offered leaves the desktop's clipboard with it.
    wl_display_flush(m_display);
    wl_display_disconnect(m_display);
    m_display = nullptr;
}
