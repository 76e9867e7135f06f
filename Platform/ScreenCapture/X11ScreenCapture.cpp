#include "Platform/ScreenCapture/X11ScreenCapture.h"

#include "Core/FreshPages.h"
#include "Core/Logging.h"
#include "Platform/Windowing/Xcb.h"

#include <QCoro/QCoroFuture>
#include <QGuiApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <QtConcurrent/QtConcurrentRun>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <QThread>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace tessaly {

TESSALY_LOGGING_CATEGORY(lcScreenCapture, "capture")

namespace {

template<class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template<class T>
Reply<T> own(T *reply)
{
    return Reply<T>(reply, &std::free);
}

uint32_t internAtom(xcb_connection_t *c, const char *name)
{
    auto reply
        = own(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : uint32_t(XCB_ATOM_NONE);
}

// The whole value of a property, or empty.
QByteArray property(xcb_connection_t *c, uint32_t window, uint32_t atom, uint32_t type)
{
    auto reply
        = own(xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom, type, 0, 1 << 20), nullptr));
    if (!reply || reply->type == XCB_ATOM_NONE)
        return {};
    return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
        xcb_get_property_value_length(reply.get()));
}

// A screen-sized picture in memory of its own, asked for in huge pages: a page first touched costs
// a fault, and on a virtual machine a 4 KiB fault costs tens of microseconds, some 8,000 of them
// at 3840x2160; in 2 MiB pages the same picture takes a few dozen. Released with the picture.
QImage pictureInLargePages(QSize size)
{
    constexpr size_t largePage = size_t(2) << 20;
    const qsizetype bytesPerLine = qsizetype(size.width()) * 4;
    const size_t bytes = size_t(bytesPerLine) * size_t(size.height());
    const size_t mapped = bytes + largePage;
    void *memory = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return QImage(size, QImage::Format_RGB32);
    // Aligned to a large page inside the mapping, so that every 2 MiB of it can be one.
    const uintptr_t aligned
        = (reinterpret_cast<uintptr_t>(memory) + largePage - 1) & ~(uintptr_t(largePage) - 1);
#ifdef MADV_HUGEPAGE
    madvise(reinterpret_cast<void *>(aligned), bytes, MADV_HUGEPAGE);
#endif
    struct Mapping {
        void *start;
        size_t length;
    };
    return QImage(
        reinterpret_cast<uchar *>(aligned), size.width(), size.height(), bytesPerLine, QImage::Format_RGB32,
        [](void *info) {
            auto *mapping = static_cast<Mapping *>(info);
            munmap(mapping->start, mapping->length);
            delete mapping;
        },
        new Mapping { memory, mapped });
}

// Writes the pages of fresh memory from several threads at once. A page's first write is where
// a virtual machine's host gives it memory, some 20 microseconds for each 4 KiB; one thread
// writing a 4K screen's picture waited on them one after another (most of the read), while the
// host serves several threads' pages side by side.
void touchInParallel(uchar *memory, size_t bytes)
{
    constexpr size_t page = 4096;
    const int threads = std::clamp(QThread::idealThreadCount(), 1, 8);
    const size_t share = (bytes / size_t(threads) + page - 1) / page * page;
    auto touch = [memory, bytes, share](int part) {
        const size_t end = std::min(bytes, share * size_t(part + 1));
        for (size_t at = share * size_t(part); at < end; at += page)
            memory[at] = 0;
    };
    std::vector<std::jthread> helpers;
    for (int part = 1; part < threads; ++part)
        helpers.emplace_back(touch, part);
    touch(0);
}

// Has the pages of a fresh shared mapping made on a few threads at once: one thread making a 4K
// screen's 8,000 pages took 25-50 ms on a busy virtual machine, four take about half of that
// (more threads gained nothing). Where the kernel cannot make them in one call, each page is
// written instead.
void makePagesInParallel(uchar *memory, size_t bytes)
{
    constexpr size_t page = 4096;
    const int threads = std::clamp(QThread::idealThreadCount(), 1, 4);
    const size_t share = (bytes / size_t(threads) + page - 1) / page * page;
    auto make = [memory, bytes, share](int part) {
        const size_t begin = std::min(bytes, share * size_t(part));
        const size_t end = std::min(bytes, share * size_t(part + 1));
        if (end <= begin || makeFreshPages(memory + begin, end - begin))
            return;
        for (size_t at = begin; at < end; at += page)
            memory[at] = 0;
    };
    std::vector<std::jthread> helpers;
    for (int part = 1; part < threads; ++part)
        helpers.emplace_back(make, part);
    make(0);
}

std::vector<uint32_t> cardinals(const QByteArray &bytes)
{
    std::vector<uint32_t> values(size_t(bytes.size()) / 4);
    if (!values.empty())
        std::memcpy(values.data(), bytes.constData(), values.size() * 4);
    return values;
}

// The few DAMAGE requests we send, written out as the protocol defines them (Debian ships no
// xcb-damage headers with the libraries we build on).
xcb_extension_t damageExtension = { "DAMAGE", 0 };
constexpr uint8_t damageQueryVersion = 0;
constexpr uint8_t damageCreate = 1;
constexpr uint8_t damageDestroy = 2;
constexpr uint8_t damageReportRawRectangles = 0;

struct DamageQueryVersionRequest {
    uint8_t majorOpcode = 0, minorOpcode = 0;
    uint16_t length = 0;
    uint32_t clientMajor = 1, clientMinor = 1;
};
struct DamageCreateRequest {
    uint8_t majorOpcode = 0, minorOpcode = 0;
    uint16_t length = 0;
    uint32_t damage = 0, drawable = 0;
    uint8_t level = damageReportRawRectangles, pad[3] = {};
};
struct DamageDestroyRequest {
    uint8_t majorOpcode = 0, minorOpcode = 0;
    uint16_t length = 0;
    uint32_t damage = 0;
};
struct DamageNotifyEvent {
    uint8_t responseType, level;
    uint16_t sequence;
    uint32_t drawable, damage, timestamp;
    xcb_rectangle_t area, geometry;
};
static_assert(sizeof(DamageNotifyEvent) == 32);

template<class Request>
unsigned int sendDamageRequest(xcb_connection_t *c, uint8_t opcode, Request &request, bool hasReply)
{
    xcb_protocol_request_t protocol { 2, &damageExtension, opcode, uint8_t(hasReply ? 0 : 1) };
    iovec parts[4] {};
    parts[2].iov_base = &request;
    parts[2].iov_len = sizeof(Request);
    parts[3].iov_len = -parts[2].iov_len & 3;
    return xcb_send_request(c, hasReply ? XCB_REQUEST_CHECKED : 0, parts + 2, &protocol);
}

} // namespace

struct X11ScreenCapture::Atoms {
    uint32_t clientListStacking = 0, windowType = 0, windowTypeNormal = 0, wmPid = 0, wmName = 0,
             utf8String = 0, frameExtents = 0, activeWindow = 0, wmState = 0, wmStateHidden = 0,
             currentDesktop = 0;
    // The selection a compositing manager owns for our screen (_NET_WM_CM_S<n>).
    uint32_t compositingManager = 0;
};

// The connection a segment is attached on, while it stands. A picture over a segment may be
// released on any thread, after the capture layer went.
struct X11ScreenCapture::SegmentOwner {
    std::mutex lock;
    xcb_connection_t *connection = nullptr;
};

struct X11ScreenCapture::Segment {
    void *memory = nullptr;
    uint32_t seg = 0;
    size_t size = 0;
    // Mapped from a memory file (handed to the server as a descriptor) rather than attached as a
    // System V segment.
    bool fromFile = false;
    std::shared_ptr<SegmentOwner> owner;

    Segment() = default;
    Segment(const Segment &) = delete;
    Segment &operator=(const Segment &) = delete;
    ~Segment()
    {
        if (owner) {
            std::lock_guard lock(owner->lock);
            if (owner->connection && seg) {
                xcb_shm_detach(owner->connection, seg);
                xcb_flush(owner->connection);
            }
        }
        if (fromFile && memory)
            munmap(memory, size);
        else if (memory && memory != reinterpret_cast<void *>(-1))
            shmdt(memory);
    }
};

X11ScreenCapture::X11ScreenCapture(const QByteArray &displayName)
    : m_atoms(std::make_unique<Atoms>())
{
    int screenNumber = 0;
    m_connection = xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), &screenNumber);
    if (xcb_connection_has_error(m_connection)) {
        xcb_disconnect(m_connection);
        m_connection = nullptr;
        return;
    }
    const xcb_setup_t *setup = xcb_get_setup(m_connection);
    xcb_screen_iterator_t roots = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber && roots.rem > 1; ++i)
        xcb_screen_next(&roots);
    xcb_screen_t *screen = roots.data;
    m_root = screen->root;
    m_rootRect = QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels);
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem; xcb_depth_next(&depths)) {
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
             xcb_visualtype_next(&visuals)) {
            if (visuals.data->visual_id == screen->root_visual)
                m_redFirst = visuals.data->red_mask == 0xff;
        }
    }
    const xcb_query_extension_reply_t *randr = xcb_get_extension_data(m_connection, &xcb_randr_id);
    m_hasRandr = randr && randr->present;
    if (m_hasRandr)
        m_randrFirstEvent = randr->first_event;
    const xcb_query_extension_reply_t *shm = xcb_get_extension_data(m_connection, &xcb_shm_id);
    m_hasShm = shm && shm->present;
    m_rootDepth = screen->root_depth;
    if (m_hasShm) {
        // Segments given as memory files (MIT-SHM 1.2) travel as descriptors, which only a local
        // socket carries: over TCP the connection would fail.
        sockaddr_storage address {};
        socklen_t length = sizeof(address);
        const bool local = getsockname(xcb_get_file_descriptor(m_connection),
                               reinterpret_cast<sockaddr *>(&address), &length)
                == 0
            && address.ss_family == AF_UNIX;
        auto version
            = own(xcb_shm_query_version_reply(m_connection, xcb_shm_query_version(m_connection), nullptr));
        m_segmentsFromFiles = local && version
            && (version->major_version > 1 || (version->major_version == 1 && version->minor_version >= 2));
    }

    Atoms &a = *m_atoms;
    a.clientListStacking = internAtom(m_connection, "_NET_CLIENT_LIST_STACKING");
    a.windowType = internAtom(m_connection, "_NET_WM_WINDOW_TYPE");
    a.windowTypeNormal = internAtom(m_connection, "_NET_WM_WINDOW_TYPE_NORMAL");
    a.wmPid = internAtom(m_connection, "_NET_WM_PID");
    a.wmName = internAtom(m_connection, "_NET_WM_NAME");
    a.utf8String = internAtom(m_connection, "UTF8_STRING");
    a.frameExtents = internAtom(m_connection, "_NET_FRAME_EXTENTS");
    a.activeWindow = internAtom(m_connection, "_NET_ACTIVE_WINDOW");
    a.wmState = internAtom(m_connection, "_NET_WM_STATE");
    a.wmStateHidden = internAtom(m_connection, "_NET_WM_STATE_HIDDEN");
    a.currentDesktop = internAtom(m_connection, "_NET_CURRENT_DESKTOP");
    a.compositingManager = xcb::compositingManagerSelection(m_connection, screenNumber);
}

bool X11ScreenCapture::hasCompositor()
{
    return xcb::selectionOwned(m_connection, m_atoms->compositingManager);
}

X11ScreenCapture::~X11ScreenCapture()
{
    endRepaintWatch();
    m_eventNotifier.reset();
    {
        std::lock_guard lock(m_grabLock);
        releaseLocked();
    }
    if (m_segmentOwner) {
        std::lock_guard lock(m_segmentOwner->lock);
        m_segmentOwner->connection = nullptr;
    }
    if (m_connection)
        xcb_disconnect(m_connection);
}

bool X11ScreenCapture::isAvailable() const
{
    return m_connection != nullptr;
}

QCoro::Task<ShareableContent> X11ScreenCapture::shareableContent(int64_t ownPid)
{
    ShareableContent content = readContent(ownPid);
    // The replies may have brought change notifications along, which the socket no longer shows.
    if (m_eventNotifier)
        pumpEvents();
    co_return content;
}

ShareableContent X11ScreenCapture::readContent(int64_t ownPid)
{
    if (!m_connection)
        throw ScreenCaptureError(
            ScreenCaptureError::Code::noDisplayServer, QStringLiteral("No X11 display is open."));
    ShareableContent content;
    content.displays = readDisplays();
    content.windows = readWindows(ownPid);
    return content;
}

std::vector<CaptureDisplay> X11ScreenCapture::readDisplays()
{
    std::vector<CaptureDisplay> displays;
    if (m_hasRandr) {
        auto resources = own(xcb_randr_get_screen_resources_current_reply(
            m_connection, xcb_randr_get_screen_resources_current(m_connection, m_root), nullptr));
        if (resources) {
            const xcb_randr_output_t *outputs
                = xcb_randr_get_screen_resources_current_outputs(resources.get());
            const int count = xcb_randr_get_screen_resources_current_outputs_length(resources.get());
            for (int i = 0; i < count; ++i) {
                auto output = own(xcb_randr_get_output_info_reply(m_connection,
                    xcb_randr_get_output_info(m_connection, outputs[i], resources->config_timestamp),
                    nullptr));
                if (!output || output->crtc == XCB_NONE
                    || output->connection != XCB_RANDR_CONNECTION_CONNECTED)
                    continue;
                auto crtc = own(xcb_randr_get_crtc_info_reply(m_connection,
                    xcb_randr_get_crtc_info(m_connection, output->crtc, resources->config_timestamp),
                    nullptr));
                if (!crtc || crtc->width == 0 || crtc->height == 0)
                    continue;
                CaptureDisplay display;
                display.displayID = outputs[i];
                display.name = QString::fromUtf8(
                    reinterpret_cast<const char *>(xcb_randr_get_output_info_name(output.get())),
                    xcb_randr_get_output_info_name_length(output.get()));
                display.frame = QRect(crtc->x, crtc->y, crtc->width, crtc->height);
                displays.push_back(display);
            }
        }
    }
    if (displays.empty())
        displays.push_back(CaptureDisplay { m_root, QString(), m_rootRect, 1.0 });
    // Qt knows the scale a monitor is drawn at; X11 itself has none.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        for (CaptureDisplay &display : displays) {
            for (QScreen *screen : app->screens()) {
                if (screen->name() == display.name)
                    display.scale = screen->devicePixelRatio();
            }
        }
    }
    return displays;
}

std::vector<CaptureWindow> X11ScreenCapture::readWindows(int64_t ownPid)
{
    const Atoms &a = *m_atoms;
    const std::vector<uint32_t> stacking
        = cardinals(property(m_connection, m_root, a.clientListStacking, XCB_ATOM_WINDOW));
    std::vector<CaptureWindow> windows;
    windows.reserve(stacking.size());
    // The list runs bottom to top; the overlay wants the frontmost window first.
    for (auto it = stacking.rbegin(); it != stacking.rend(); ++it) {
        const uint32_t id = *it;
        auto attributes = own(xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, id), nullptr));
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        const std::vector<uint32_t> types
            = cardinals(property(m_connection, id, a.windowType, XCB_ATOM_ATOM));
        if (!types.empty() && std::find(types.begin(), types.end(), a.windowTypeNormal) == types.end())
            continue;
        const std::vector<uint32_t> states = cardinals(property(m_connection, id, a.wmState, XCB_ATOM_ATOM));
        if (std::find(states.begin(), states.end(), a.wmStateHidden) != states.end())
            continue;
        CaptureWindow window;
        window.windowID = id;
        const std::vector<uint32_t> pid = cardinals(property(m_connection, id, a.wmPid, XCB_ATOM_CARDINAL));
        window.pid = pid.empty() ? 0 : int64_t(pid.front());
        if (ownPid != 0 && window.pid == ownPid)
            continue;
        auto geometry
            = own(xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, id), nullptr));
        auto origin = own(xcb_translate_coordinates_reply(
            m_connection, xcb_translate_coordinates(m_connection, id, m_root, 0, 0), nullptr));
        if (!geometry || !origin || geometry->width < 1 || geometry->height < 1)
            continue;
        QRect frame(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
        const std::vector<uint32_t> extents
            = cardinals(property(m_connection, id, a.frameExtents, XCB_ATOM_CARDINAL));
        if (extents.size() == 4)
            frame.adjust(-int(extents[0]), -int(extents[2]), int(extents[1]), int(extents[3]));
        window.frame = frame;
        QByteArray title = property(m_connection, id, a.wmName, a.utf8String);
        if (title.isEmpty())
            title = property(m_connection, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
        window.title = QString::fromUtf8(title);
        const QList<QByteArray> wmClass
            = property(m_connection, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING).split('\0');
        window.className
            = QString::fromUtf8(wmClass.size() > 1 && !wmClass[1].isEmpty() ? wmClass[1] : wmClass.value(0));
        windows.push_back(window);
    }
    return windows;
}

QCoro::Task<QImage> X11ScreenCapture::captureImage(QRect rect)
{
    // Through shared memory a grab is one round trip and one copy (about a millisecond at
    // 1920x1080): cheaper on this thread than a hop to a worker and back, which on a busy
    // machine costs more than the grab and delays the overlay. GetImage streams the whole
    // picture through the socket: that waits on a worker.
    if (m_hasShm)
        co_return grab(rect);
    QFuture<QImage> future = QtConcurrent::run([this, rect] { return grab(rect); });
    co_return co_await future;
}

QImage X11ScreenCapture::grab(QRect rect)
{
    if (!m_connection)
        throw ScreenCaptureError(
            ScreenCaptureError::Code::noDisplayServer, QStringLiteral("No X11 display is open."));
    std::lock_guard lock(m_grabLock);
    const QRect clipped = rect.intersected(m_rootRect);
    if (clipped.isEmpty())
        throw ScreenCaptureError(ScreenCaptureError::Code::requestFailed,
            QStringLiteral("The area %1,%2 %3x%4 lies outside the screen.")
                .arg(rect.x())
                .arg(rect.y())
                .arg(rect.width())
                .arg(rect.height()));
    QImage image;
    // Without a segment (the first grab after a rest) a large area is read through the socket
    // where segments are System V ones: a new one's pages cost the server a fault each on its
    // first write, several times the read itself. The next grab makes the segment, unless
    // readyGrabMemory() made it first. A memory file the server maps whole in a few faults (see
    // segmentFromFile()) costs less than the read through the socket: such a grab makes it.
    const bool cold = m_hasShm && !m_segmentsFromFiles && !m_segment && !m_spare && !m_readThroughSocket
        && size_t(clipped.width()) * size_t(clipped.height()) * 4 >= coldReadMinimumBytes;
    if (cold) {
        image = grabInBands(clipped);
        m_readThroughSocket = !image.isNull();
    } else if (m_hasShm) {
        image = grabShared(clipped);
    }
    m_lastShared = !cold && !image.isNull();
    if (image.isNull())
        image = grabPlain(clipped);
    if (m_redFirst)
        image = std::move(image).rgbSwapped();
    return image;
}

bool X11ScreenCapture::ensureSegment(size_t size, QRect reading, bool *read)
{
    // A segment a picture still holds is left to it; the one before, once free, serves again:
    // its pages are already there, where new ones cost more than the read on some machines.
    const auto usable = [size](const std::shared_ptr<Segment> &segment) {
        return segment && segment->size >= size && segment.use_count() == 1;
    };
    if (usable(m_segment))
        return true;
    if (usable(m_spare)) {
        std::swap(m_segment, m_spare);
        return true;
    }
    // The current one (held, or too small) becomes the spare; a spare too small is dropped.
    if (m_segment && m_segment->size >= size)
        m_spare = std::move(m_segment);
    m_segment.reset();
    if (!m_segmentOwner) {
        m_segmentOwner = std::make_shared<SegmentOwner>();
        m_segmentOwner->connection = m_connection;
    }
    // Sized for the whole screen at once: a first full-screen grab after a small one (the
    // warm-up) would otherwise pay for a new segment.
    const size_t wanted = std::max(size, size_t(m_rootRect.width()) * size_t(m_rootRect.height()) * 4);
    if (m_segmentsFromFiles) {
        if (std::shared_ptr<Segment> segment = segmentFromFile(wanted, reading, read)) {
            m_segment = std::move(segment);
            return true;
        }
    }
    const int id = shmget(IPC_PRIVATE, wanted, IPC_CREAT | 0600);
    if (id < 0)
        return false;
    auto segment = std::make_shared<Segment>();
    segment->memory = shmat(id, nullptr, 0);
    const bool mapped = segment->memory != reinterpret_cast<void *>(-1);
    const uint32_t seg = mapped ? xcb_generate_id(m_connection) : 0;
    Reply<xcb_generic_error_t> error = own<xcb_generic_error_t>(nullptr);
    if (mapped)
        error = own(
            xcb_request_check(m_connection, xcb_shm_attach_checked(m_connection, seg, uint32_t(id), 0)));
    // Marked for removal at once: the segment goes away with the last detach, even after a crash.
    shmctl(id, IPC_RMID, nullptr);
    if (!mapped || error) {
        qCInfo(lcScreenCapture) << "grab: shared memory refused by the server — using GetImage";
        m_hasShm = false;
        return false;
    }
    segment->seg = seg;
    segment->owner = m_segmentOwner;
    segment->size = wanted;
    // The segment's pages made in one call: left to the server's writes and our reads, each page
    // costs a fault on each side, and a 4K screen has some 8,000 of them.
    makeFreshPages(segment->memory, wanted);
    m_segment = std::move(segment);
    return true;
}

std::shared_ptr<X11ScreenCapture::Segment> X11ScreenCapture::segmentFromFile(
    size_t size, QRect reading, bool *read)
{
    const int fd = memfd_create("tessaly-grab", MFD_CLOEXEC);
    if (fd < 0) {
        m_segmentsFromFiles = false;
        return nullptr;
    }
    void *memory = ftruncate(fd, off_t(size)) == 0
        ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
        : MAP_FAILED;
    if (memory == MAP_FAILED) {
        close(fd);
        m_segmentsFromFiles = false;
        return nullptr;
    }
    auto segment = std::make_shared<Segment>();
    segment->memory = memory;
    segment->size = size;
    segment->fromFile = true;
    const uint32_t seg = xcb_generate_id(m_connection);
    // The descriptor is closed by the connection once sent.
    auto error = own(xcb_request_check(m_connection, xcb_shm_attach_fd_checked(m_connection, seg, fd, 0)));
    if (error) {
        qCInfo(lcScreenCapture)
            << "grab: the server refused a segment given as a file — using System V segments";
        m_segmentsFromFiles = false;
        return nullptr;
    }
    segment->seg = seg;
    segment->owner = m_segmentOwner;
    // The pages are made on our side, and the server then reads one pixel of every row of them.
    // A write to a page of the file that its mapping has not met yet costs a fault for each
    // page, 8,000 of them at 4K (about as long as the read itself); a read fault maps the pages
    // around it as well, so this read maps the whole file in a few hundred faults and the grab's
    // writes then find every page mapped. A System V segment's mapping has no such neighbourhood,
    // which is why the segment is a file.
    // When the segment is made for a read of its whole size (the first grab after a rest), the
    // rows are made and read in a few bands: the server copies one band while we make the next.
    const int width = reading.isEmpty() ? m_rootRect.width() : reading.width();
    const size_t rowBytes = size_t(width) * 4;
    const bool readAlong = !reading.isEmpty() && read && rowBytes * size_t(reading.height()) == size;
    const int rows = readAlong ? reading.height() : int(std::min<size_t>(size / rowBytes, 32767));
    const int bands = readAlong ? std::min(4, rows) : 1;
    const int bandHeight = (rows + bands - 1) / std::max(bands, 1);
    const uint32_t pixmap = xcb_generate_id(m_connection);
    const uint32_t gc = xcb_generate_id(m_connection);
    if (rows > 0 && m_rootDepth > 0) {
        xcb_create_pixmap(m_connection, m_rootDepth, pixmap, m_root, 1, uint16_t(std::min(rows, 32767)));
        xcb_create_gc(m_connection, gc, pixmap, 0, nullptr);
    }
    std::vector<xcb_shm_get_image_cookie_t> cookies;
    for (int top = 0; top < rows; top += bandHeight) {
        const int height = std::min(bandHeight, rows - top);
        const size_t offset = size_t(top) * rowBytes;
        makePagesInParallel(
            static_cast<uchar *>(memory) + offset, bands == 1 ? size : size_t(height) * rowBytes);
        if (m_rootDepth > 0 && top + height <= 32767)
            xcb_shm_put_image(m_connection, pixmap, gc, uint16_t(width), uint16_t(top + height),
                uint16_t(width - 1), uint16_t(top), 1, uint16_t(height), 0, int16_t(top), m_rootDepth,
                XCB_IMAGE_FORMAT_Z_PIXMAP, 0, seg, 0);
        if (readAlong)
            cookies.push_back(xcb_shm_get_image(m_connection, m_root, int16_t(reading.x()),
                int16_t(reading.y() + top), uint16_t(width), uint16_t(height), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                seg, uint32_t(offset)));
        xcb_flush(m_connection);
    }
    if (rows > 0 && m_rootDepth > 0) {
        xcb_free_gc(m_connection, gc);
        xcb_free_pixmap(m_connection, pixmap);
        xcb_flush(m_connection);
    }
    if (readAlong) {
        bool whole = true;
        for (const xcb_shm_get_image_cookie_t &cookie : cookies) {
            xcb_generic_error_t *failure = nullptr;
            auto reply = own(xcb_shm_get_image_reply(m_connection, cookie, &failure));
            whole = whole && reply && !failure && (reply->depth == 24 || reply->depth == 32);
            std::free(failure);
        }
        *read = whole;
    }
    return segment;
}

void X11ScreenCapture::prepareGrab(QRect rect)
{
    std::lock_guard lock(m_grabLock);
    const QRect clipped = rect.intersected(m_rootRect);
    if (!m_connection || !m_hasShm || clipped.isEmpty())
        return;
    try {
        // One grab thrown away: the server's shared-memory path and our own code are warm for
        // the first capture; the memory itself is not kept at rest.
        grabShared(clipped);
    } catch (const ScreenCaptureError &) {
        // The grab itself reports an unusable screen; readying has nothing to add.
    }
    releaseLocked();
}

std::optional<QRect> X11ScreenCapture::windowArea(uint32_t window)
{
    if (!m_connection)
        return std::nullopt;
    auto geometry
        = own(xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr));
    auto origin = own(xcb_translate_coordinates_reply(
        m_connection, xcb_translate_coordinates(m_connection, window, m_root, 0, 0), nullptr));
    if (!geometry || !origin)
        return std::nullopt;
    return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}

void X11ScreenCapture::readyGrabMemory(QRect rect)
{
    const QRect clipped = rect.intersected(m_rootRect);
    const size_t bytes = size_t(clipped.width()) * size_t(clipped.height()) * 4;
    {
        std::lock_guard lock(m_grabLock);
        if (!m_connection || !m_hasShm || clipped.isEmpty() || m_segment || m_spare || !ensureSegment(bytes))
            return;
    }
    // The segment is written once by the server, in bands with the lock let go between them: each
    // band's faults keep the server from every other client, and a grab that comes meanwhile
    // takes the segment as it is (its remaining pages then cost that grab their faults).
    const int rows = bandRows(clipped.width());
    for (int y = clipped.top(); y <= clipped.bottom(); y += rows) {
        std::lock_guard lock(m_grabLock);
        if (!m_segment || m_segment.use_count() != 1 || m_segment->size < bytes)
            return;
        const QRect band(clipped.left(), y, clipped.width(), std::min(rows, clipped.bottom() + 1 - y));
        const uint32_t offset = uint32_t(size_t(y - clipped.top()) * size_t(clipped.width()) * 4);
        xcb_generic_error_t *error = nullptr;
        auto reply = own(xcb_shm_get_image_reply(m_connection,
            xcb_shm_get_image(m_connection, m_root, int16_t(band.x()), int16_t(band.y()),
                uint16_t(band.width()), uint16_t(band.height()), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                m_segment->seg, offset),
            &error));
        if (!reply || error) {
            std::free(error);
            return;
        }
    }
}

void X11ScreenCapture::releaseGrabMemory()
{
    std::lock_guard lock(m_grabLock);
    releaseLocked();
}

void X11ScreenCapture::releaseLocked()
{
    // A picture still over a segment keeps it until it goes.
    m_segment.reset();
    m_spare.reset();
    m_readThroughSocket = false;
}

int X11ScreenCapture::bandRows(int width)
{
    // About 128 KiB a band: replies that size come from memory the allocator already has, and a
    // band of the segment costs the server a few milliseconds of faults.
    return std::max(1, int(coldReadBandBytes / (size_t(std::max(width, 1)) * 4)));
}

QImage X11ScreenCapture::grabInBands(QRect rect)
{
    // GetImage requests a few bands ahead, each copied into the picture as its reply arrives: the
    // server streams one while we copy the one before, and neither side holds more than a few
    // bands in flight.
    constexpr int ahead = 8;
    const int rows = bandRows(rect.width());
    const int bands = (rect.height() + rows - 1) / rows;
    const size_t rowBytes = size_t(rect.width()) * 4;
    QImage image = pictureInLargePages(rect.size());
    // Its pages made before the bands arrive: copied into one band after another, they took
    // several times as long as the read.
    touchInParallel(image.bits(), size_t(image.sizeInBytes()));
    std::vector<xcb_get_image_cookie_t> cookies(static_cast<size_t>(bands));
    auto bandRect = [&](int band) {
        const int top = band * rows;
        return QRect(rect.left(), rect.top() + top, rect.width(), std::min(rows, rect.height() - top));
    };
    int sent = 0;
    for (int band = 0; band < bands; ++band) {
        for (; sent < bands && sent < band + ahead; ++sent) {
            const QRect r = bandRect(sent);
            cookies[size_t(sent)] = xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root,
                int16_t(r.x()), int16_t(r.y()), uint16_t(r.width()), uint16_t(r.height()), ~0u);
        }
        xcb_flush(m_connection);
        xcb_generic_error_t *error = nullptr;
        auto reply = own(xcb_get_image_reply(m_connection, cookies[size_t(band)], &error));
        const QRect r = bandRect(band);
        const bool usable = reply && !error && (reply->depth == 24 || reply->depth == 32)
            && size_t(xcb_get_image_data_length(reply.get())) >= rowBytes * size_t(r.height());
        std::free(error);
        if (!usable) {
            // The replies still due are read and dropped; the plain read then reports the error.
            for (int rest = band + 1; rest < sent; ++rest)
                xcb_discard_reply(m_connection, cookies[size_t(rest)].sequence);
            return {};
        }
        std::memcpy(image.scanLine(r.top() - rect.top()), xcb_get_image_data(reply.get()),
            rowBytes * size_t(r.height()));
    }
    return image;
}

bool X11ScreenCapture::holdsGrabMemory() const
{
    std::lock_guard lock(m_grabLock);
    return m_segment != nullptr || m_spare != nullptr;
}

void X11ScreenCapture::setScreensChangedHandler(std::function<void()> handler)
{
    m_screensChanged = std::move(handler);
    if (!m_connection || !m_hasRandr || m_randrSelected)
        return;
    m_randrSelected = true;
    xcb_randr_select_input(m_connection, m_root,
        XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE
            | XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
    xcb_flush(m_connection);
    watchEvents();
}

void X11ScreenCapture::setDesktopSwitchedHandler(std::function<void()> handler)
{
    m_desktopSwitched = std::move(handler);
    if (!m_connection || m_atoms->currentDesktop == XCB_ATOM_NONE || m_rootPropertiesSelected)
        return;
    m_rootPropertiesSelected = true;
    // The window manager keeps the desktop shown in the root's _NET_CURRENT_DESKTOP. This
    // connection selects nothing else on the root window, so the mask is its alone.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(m_connection);
    watchEvents();
}

void X11ScreenCapture::watchEvents()
{
    if (m_eventNotifier)
        return;
    m_eventNotifier
        = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read);
    QObject::connect(
        m_eventNotifier.get(), &QSocketNotifier::activated, m_eventNotifier.get(), [this] { pumpEvents(); });
}

void X11ScreenCapture::pumpEvents()
{
    if (!m_connection)
        return;
    Happened happened;
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
        handleEvent(event, happened);
        std::free(event);
    }
    if (happened.screensChanged && m_screensChanged) {
        qCInfo(lcScreenCapture) << "screens changed";
        m_screensChanged();
    }
    if (happened.desktopSwitched && m_desktopSwitched) {
        qCInfo(lcScreenCapture) << "desktop switched";
        m_desktopSwitched();
    }
}

void X11ScreenCapture::handleEvent(const void *event, Happened &happened)
{
    const uint8_t type = static_cast<const xcb_generic_event_t *>(event)->response_type & 0x7f;
    if (type == XCB_PROPERTY_NOTIFY) {
        const auto *notify = static_cast<const xcb_property_notify_event_t *>(event);
        if (notify->window == m_root && notify->atom == m_atoms->currentDesktop
            && notify->state == XCB_PROPERTY_NEW_VALUE)
            happened.desktopSwitched = true;
        return;
    }
    if (m_damageFirstEvent && type == m_damageFirstEvent) {
        const auto *notify = static_cast<const DamageNotifyEvent *>(event);
        if (m_damage && notify->damage == m_damage) {
            const QRect area(notify->area.x, notify->area.y, notify->area.width, notify->area.height);
            for (const LeftArea &left : m_left) {
                if (left.armed)
                    m_repainted += left.area.intersected(area);
            }
        }
        return;
    }
    if (type == XCB_UNMAP_NOTIFY || type == XCB_CONFIGURE_NOTIFY) {
        // One of our windows has left (or moved off) an area: drawing there is no longer its own.
        const uint32_t window = type == XCB_UNMAP_NOTIFY
            ? static_cast<const xcb_unmap_notify_event_t *>(event)->window
            : static_cast<const xcb_configure_notify_event_t *>(event)->window;
        for (LeftArea &left : m_left) {
            if (left.window == window) {
                left.armed = true;
            } else if (left.frame && left.frame == window) {
                // The manager moves the frame, and the server fills what it leaves with the
                // background beneath while it moves it, before the manager tells our window: the
                // frame's own report comes first. A restack leaves the frame where it was and
                // the area under it.
                if (type == XCB_UNMAP_NOTIFY) {
                    left.armed = true;
                } else {
                    const auto *configure = static_cast<const xcb_configure_notify_event_t *>(event);
                    const int border = configure->border_width;
                    const QRect now(configure->x, configure->y, configure->width + 2 * border,
                        configure->height + 2 * border);
                    if (!left.area.subtracted(now).isEmpty())
                        left.armed = true;
                }
            }
        }
        return;
    }
    if (!m_randrFirstEvent)
        return;
    if (type == m_randrFirstEvent + XCB_RANDR_SCREEN_CHANGE_NOTIFY) {
        // The root window itself changed size: grabs are clipped to its new rectangle.
        auto geometry
            = own(xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, m_root), nullptr));
        if (geometry) {
            std::lock_guard lock(m_grabLock);
            m_rootRect = QRect(0, 0, geometry->width, geometry->height);
            releaseLocked();
        }
        happened.screensChanged = true;
    } else if (type == m_randrFirstEvent + XCB_RANDR_NOTIFY) {
        happened.screensChanged = true;
    }
}

bool X11ScreenCapture::ensureDamage()
{
    if (m_damageReady)
        return true;
    const xcb_query_extension_reply_t *damage = xcb_get_extension_data(m_connection, &damageExtension);
    if (!damage || !damage->present)
        return false;
    // The server answers DAMAGE requests only once the client has said which version it speaks.
    DamageQueryVersionRequest request;
    xcb_generic_error_t *error = nullptr;
    auto reply = own(static_cast<xcb_generic_reply_t *>(xcb_wait_for_reply(
        m_connection, sendDamageRequest(m_connection, damageQueryVersion, request, true), &error)));
    if (!reply || error) {
        std::free(error);
        return false;
    }
    m_damageOpcode = damage->major_opcode;
    m_damageFirstEvent = damage->first_event;
    m_damageReady = true;
    return true;
}

uint32_t X11ScreenCapture::topLevelOf(uint32_t window)
{
    // A window manager's frame, and perhaps a frame inside that: a few levels at most.
    for (int level = 0; level < 8 && window; ++level) {
        auto tree = own(xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr));
        if (!tree)
            return 0;
        if (tree->parent == m_root)
            return window;
        window = tree->parent;
    }
    return 0;
}

QRegion X11ScreenCapture::shownPart(const QRegion &area, uint32_t window)
{
    if (!m_connection || !window || area.isEmpty())
        return area;
    // Beyond the root window nothing is ever shown. A panel sliding in from outside the screen
    // leaves only such parts behind at each step: answered here, without the trips to the
    // server that would wait behind whatever it is drawing (a whole-screen flash) on every
    // frame of the slide. (The root's size is changed on this thread alone, in pumpEvents().)
    const QRegion onRoot = area.intersected(m_rootRect);
    if (onRoot.isEmpty())
        return {};
    const uint32_t top = topLevelOf(window);
    auto tree = top ? own(xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr))
                    : own<xcb_query_tree_reply_t>(nullptr);
    if (!tree)
        return onRoot;
    // Bottom to top: the windows after ours are stacked above it.
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    const xcb_window_t *ours = std::find(children, children + count, top);
    if (ours == children + count)
        return onRoot;
    struct Above {
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_geometry_cookie_t geometry;
    };
    // All the questions first, then the answers: one trip to the server, however many windows.
    std::vector<Above> above;
    for (const xcb_window_t *child = ours + 1; child != children + count; ++child)
        above.push_back(
            { xcb_get_window_attributes(m_connection, *child), xcb_get_geometry(m_connection, *child) });
    QRegion shown = onRoot;
    for (const Above &cookies : above) {
        auto attributes = own(xcb_get_window_attributes_reply(m_connection, cookies.attributes, nullptr));
        auto geometry = own(xcb_get_geometry_reply(m_connection, cookies.geometry, nullptr));
        // An input-only window (a pointer zone) shows nothing: what lies beneath stays visible.
        if (!attributes || !geometry || attributes->map_state != XCB_MAP_STATE_VIEWABLE
            || attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY)
            continue;
        const int border = geometry->border_width;
        shown -= QRect(geometry->x, geometry->y, geometry->width + 2 * border, geometry->height + 2 * border);
    }
    return shown;
}

bool X11ScreenCapture::watchRepaint(const QRegion &area, uint32_t leavingWindow, const QRect &goingTo)
{
    if (!m_connection || !ensureDamage())
        return false;
    if (!m_damage && area.isEmpty())
        return false;
    if (!m_damage) {
        m_repainted = QRegion();
        m_left.clear();
        m_damage = xcb_generate_id(m_connection);
        DamageCreateRequest create;
        create.damage = m_damage;
        create.drawable = m_root;
        sendDamageRequest(m_connection, damageCreate, create, false);
    }
    if (area.isEmpty())
        return true;
    LeftArea left { area, leavingWindow, 0, leavingWindow == 0 };
    if (leavingWindow) {
        // Until the server has moved or unmapped the window, what is drawn there is the window's
        // own last paint, not what lies beneath it: the area counts from its structure change on.
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, leavingWindow, XCB_CW_EVENT_MASK, &mask);
        // A managed window is moved as its frame, and hears of it only after the server has
        // drawn what it left: the frame's changes count as well. A slide asks for each of its
        // steps, whose window keeps its frame.
        const auto known = std::find_if(
            m_left.begin(), m_left.end(), [&](const LeftArea &l) { return l.window == leavingWindow; });
        left.frame = known != m_left.end() ? known->frame : topLevelOf(leavingWindow);
        if (left.frame == leavingWindow)
            left.frame = 0;
        if (left.frame && (known == m_left.end() || !known->frame))
            xcb_change_window_attributes(m_connection, left.frame, XCB_CW_EVENT_MASK, &mask);
        auto attributes = own(xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, leavingWindow), nullptr));
        // The part the server has taken the window off already, before we heard of it: the
        // toolkit may tell of a move once the window manager has made it. The window stands
        // where the move takes it, or has left part of the area (a manager may keep a strip of
        // it on the screen): the move is made, and whatever it uncovered the server has shown.
        QRegion gone = area;
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE) {
            if (const std::optional<QRect> now = windowArea(leavingWindow); now && *now != goingTo)
                gone = area.subtracted(*now);
        }
        if (!gone.isEmpty()) {
            // Whatever lies beneath there has had its turn to draw already.
            pumpEvents();
            m_repainted += gone;
            m_left.push_back(LeftArea { gone, leavingWindow, left.frame, true });
        }
        left.area = area.subtracted(gone);
        if (left.area.isEmpty())
            return true;
        // What was drawn there before this counts for nothing. The area is listed before the
        // events waiting on the connection are read: the window's unmap may be among them, and
        // must arm it; drawings read before that do not count, those after it do.
        m_repainted -= left.area;
        m_left.push_back(std::move(left));
        pumpEvents();
        return true;
    }
    // A round trip: the server watches before any window of ours leaves the screen (those
    // requests travel on the toolkit's connection).
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    // What was drawn there before this counts for nothing.
    pumpEvents();
    m_repainted -= area;
    m_left.push_back(std::move(left));
    return true;
}

QRegion X11ScreenCapture::repaintedArea()
{
    pumpEvents();
    return m_repainted;
}

void X11ScreenCapture::endRepaintWatch()
{
    if (!m_damage || !m_connection)
        return;
    DamageDestroyRequest destroy;
    destroy.damage = m_damage;
    sendDamageRequest(m_connection, damageDestroy, destroy, false);
    const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
    for (const LeftArea &left : m_left) {
        if (left.window)
            xcb_change_window_attributes(m_connection, left.window, XCB_CW_EVENT_MASK, &none);
        if (left.frame)
            xcb_change_window_attributes(m_connection, left.frame, XCB_CW_EVENT_MASK, &none);
    }
    xcb_flush(m_connection);
    m_damage = 0;
    m_left.clear();
    m_repainted = QRegion();
}

bool X11ScreenCapture::readIntoSegment(QRect rect)
{
    bool read = false;
    if (!ensureSegment(size_t(rect.width()) * size_t(rect.height()) * 4, rect, &read))
        return false;
    if (read)
        return true;
    xcb_generic_error_t *error = nullptr;
    auto reply = own(xcb_shm_get_image_reply(m_connection,
        xcb_shm_get_image(m_connection, m_root, int16_t(rect.x()), int16_t(rect.y()), uint16_t(rect.width()),
            uint16_t(rect.height()), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, m_segment->seg, 0),
        &error));
    if (!reply || error) {
        std::free(error);
        return false;
    }
    if (reply->depth != 24 && reply->depth != 32)
        throw ScreenCaptureError(ScreenCaptureError::Code::unsupportedFormat,
            QStringLiteral("The screen's depth %1 is not supported.").arg(reply->depth));
    return true;
}

QImage X11ScreenCapture::grabShared(QRect rect)
{
    if (!readIntoSegment(rect))
        return {};
    // The picture is the segment's memory; it holds the segment until its last copy goes.
    auto *holder = new std::shared_ptr<Segment>(m_segment);
    return QImage(
        static_cast<uchar *>(m_segment->memory), rect.width(), rect.height(), qsizetype(rect.width()) * 4,
        QImage::Format_RGB32, [](void *info) { delete static_cast<std::shared_ptr<Segment> *>(info); },
        holder);
}

QImage X11ScreenCapture::grabPlain(QRect rect)
{
    xcb_generic_error_t *error = nullptr;
    auto reply = own(xcb_get_image_reply(m_connection,
        xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, int16_t(rect.x()), int16_t(rect.y()),
            uint16_t(rect.width()), uint16_t(rect.height()), ~0u),
        &error));
    if (!reply || error) {
        const int code = error ? error->error_code : 0;
        std::free(error);
        throw ScreenCaptureError(ScreenCaptureError::Code::requestFailed,
            QStringLiteral("The X server refused the screen read (error %1).").arg(code));
    }
    const int length = xcb_get_image_data_length(reply.get());
    if ((reply->depth != 24 && reply->depth != 32) || length < rect.width() * rect.height() * 4)
        throw ScreenCaptureError(ScreenCaptureError::Code::unsupportedFormat,
            QStringLiteral("The screen's depth %1 is not supported.").arg(reply->depth));
    QImage image(rect.size(), QImage::Format_RGB32);
    const uchar *source = xcb_get_image_data(reply.get());
    const size_t rowBytes = size_t(rect.width()) * 4;
    for (int y = 0; y < rect.height(); ++y)
        std::memcpy(image.scanLine(y), source + y * rowBytes, rowBytes);
    return image;
}

bool X11ScreenCapture::lastGrabUsedSharedMemory() const
{
    std::lock_guard lock(m_grabLock);
    return m_lastShared;
}

void X11ScreenCapture::disableSharedMemory()
{
    std::lock_guard lock(m_grabLock);
    m_hasShm = false;
}

void X11ScreenCapture::disableSegmentsFromFiles()
{
    std::lock_guard lock(m_grabLock);
    m_segmentsFromFiles = false;
}

bool X11ScreenCapture::segmentsFromFiles() const
{
    std::lock_guard lock(m_grabLock);
    return m_hasShm && m_segmentsFromFiles;
}

std::optional<QPoint> X11ScreenCapture::pointerPosition()
{
    if (!m_connection)
        return std::nullopt;
    auto reply = own(xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, m_root), nullptr));
    if (!reply)
        return std::nullopt;
    return QPoint(reply->root_x, reply->root_y);
}

void X11ScreenCapture::activateWindow(uint32_t windowID)
{
    if (!m_connection)
        return;
    xcb_client_message_event_t event {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = windowID;
    event.type = m_atoms->activeWindow;
    event.data.data32[0] = 2; // from a pager: the manager honours it without focus-stealing rules
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(m_connection, 0, m_root,
        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char *>(&event));
    xcb_flush(m_connection);
}

uint32_t X11ScreenCapture::activeWindow()
{
    if (!m_connection)
        return 0;
    const std::vector<uint32_t> active
        = cardinals(property(m_connection, m_root, m_atoms->activeWindow, XCB_ATOM_WINDOW));
    return active.empty() ? 0 : active.front();
}

void X11ScreenCapture::syncServer()
{
    // Qt's own connection carries the unmaps of our windows; a round trip on it means the server
    // has handled them before our grab request arrives.
    if (auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
        xcb_connection_t *qt = x11->connection();
        free(xcb_get_input_focus_reply(qt, xcb_get_input_focus(qt), nullptr));
    }
    if (m_connection)
        free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

} // namespace tessaly
