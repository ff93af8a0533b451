#include "server/server.h"

#include <filesystem>
#include <unistd.h>

#include "server/folder_watch.h"
#include "server/log/counters.h"
#include "server/log/refusals.h"
#include "server/store/pg_store.h"
#include "server/websocket/ws_handshake.h"
#include "version/build_id.h"

namespace navlet::server {

namespace {

// Runs store calls on threads of their own: one for a SQLite file (it takes
// turns anyway), as many as the PostgreSQL pool has connections.
class TThreadStoreRunner final : public TStoreRunner {
  public:
    TThreadStoreRunner(asio::io_context& io, size_t threads) : io(io), pool(threads) {}
    ~TThreadStoreRunner() override { pool.join(); }

    void Run(std::function<void()> work, std::function<void()> done) override {
        asio::post(pool, [this, work = std::move(work), done = std::move(done)]() mutable {
            Timed(work);
            if (done)
                asio::post(io, std::move(done));
        });
    }

    void RunOrdered(std::function<void()> work, std::function<void()> done) override {
        asio::post(ordered, [this, work = std::move(work), done = std::move(done)]() mutable {
            Timed(work);
            if (done)
                asio::post(io, std::move(done));
        });
    }

  private:
    static void Timed(const std::function<void()>& work) {
        auto since = std::chrono::steady_clock::now();
        work();
        counters::Observe(
            counters::TLatency::StoreCall,
            std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count());
    }

    asio::io_context& io;
    asio::thread_pool pool;
    asio::strand<asio::thread_pool::executor_type> ordered{asio::make_strand(pool)};
};

// The operator learns which module is offered, and which files were passed
// over and why.
void LogUpdates(const TUpdateSet& set) {
    for (const std::string& note : set.Skipped())
        log::Warn("updates", "update file skipped", {{"why", note}});
    if (set.Version() < 0) {
        log::Info("updates", "no update offered");
        return;
    }
    auto v = uint32_t(set.Version());
    std::string version = std::to_string(v >> 24) + "." + std::to_string((v >> 16) & 255) + "." +
                          std::to_string((v >> 8) & 255) + "." + std::to_string(v & 255);
    log::Info("updates", "update offered",
              {{"version", version},
               {"file", std::filesystem::path(set.Path()).filename().string()},
               {"bytes", set.Image() ? set.Image()->size() : size_t(0)}});
}

// ADDR:PORT as bound (the port the system chose for a configured 0).
std::string Bound(const std::string& configured, uint16_t port) {
    if (configured.empty())
        return "none";
    asio::ip::tcp::endpoint at;
    if (!ParseEndpoint(configured, at))
        return configured;
    std::string host = at.address().to_string();
    if (at.address().is_v6())
        host = "[" + host + "]";
    return host + ":" + std::to_string(port);
}

} // namespace

std::string DatabaseName(const std::string& location) {
    if (!IsPostgresLocation(location))
        return location;
    // postgresql://user:password@host/db: the password stays out of logs.
    size_t scheme = location.find("://") + 3;
    size_t at = location.find('@', scheme);
    size_t colon = location.find(':', scheme);
    if (at == std::string::npos || colon == std::string::npos || colon > at)
        return location;
    return location.substr(0, colon) + ":***" + location.substr(at);
}

bool ParseEndpoint(const std::string& text, asio::ip::tcp::endpoint& out) {
    size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon + 1 >= text.size())
        return false;
    std::string host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    std::string port = text.substr(colon + 1);
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
        return false;
    unsigned long value = std::stoul(port);
    if (value > 65535)
        return false;
    std::error_code ec;
    asio::ip::address address = asio::ip::make_address(host, ec);
    if (ec)
        return false;
    out = asio::ip::tcp::endpoint(address, uint16_t(value));
    return true;
}

TServer::TServer(TServerConfig config)
    : config(std::move(config)), work(asio::make_work_guard(io)),
      clock(this->config.clock ? *this->config.clock : systemClock) {}

TServer::~TServer() {
    StopWeb();
    if (scanner)
        scanner->join();
    if (sessions)
        sessions->Shutdown();
    if (admin)
        admin->Shutdown();
    verifier.reset(); // drops its queue and joins its threads before the loop goes
    storeRunner.reset();
}

bool TServer::Start(std::string& error) {
    asio::ip::tcp::endpoint listenAt, adminAt;
    if (!ParseEndpoint(config.listen, listenAt)) {
        error = "bad --listen address: " + config.listen;
        return false;
    }
    if (!config.admin.empty() && !ParseEndpoint(config.admin, adminAt)) {
        error = "bad --admin address: " + config.admin;
        return false;
    }
    std::error_code ec;
    std::filesystem::create_directories(config.dataDir, ec);
    std::string dbPath = config.database.empty()
                             ? (std::filesystem::path(config.dataDir) / "navlet.db").string()
                             : config.database;
    store = TStore::Open(dbPath, error);
    if (!store) {
        error = "cannot open the database " + DatabaseName(dbPath) + ": " + error;
        return false;
    }
    verifier = std::make_unique<TPasswordPool>(io, config.passwords);
    bannerSignature = FolderSignature(config.bannersDir);
    updateSignature = FolderSignature(config.updatesDir);
    storeRunner =
        std::make_unique<TThreadStoreRunner>(io, IsPostgresLocation(dbPath) ? PG_POOL_SIZE : 1);
    TUpdateSet updates = TUpdateSet::FromFolder(config.updatesDir, config.versionReader);
    LogUpdates(updates);
    service = std::make_unique<TService>(*store, clock, *verifier,
                                         TBannerSet::FromFolder(config.bannersDir),
                                         std::move(updates), config.service);
    service->SetStoreRunner(*storeRunner);
    if (!config.cluster.redis.empty()) {
        TRedisAddress redis;
        if (!ResolveRedisAddress(config.cluster.redis, config.cluster.password, redis, error))
            return false;
        cluster = std::make_unique<TClusterNode>(io, *service, config.cluster, redis, clock);
        service->SetClusterLink(*cluster);
        cluster->Start();
    }
    sessions = std::make_unique<TSessionServer>(io, *service, config.limits, clock);
    sessions->SetTrustedProxies(config.webLimits.http.trustedProxies);
    if (!sessions->Listen(listenAt, error)) {
        error = "cannot listen for sessions on " + config.listen + ": " + error;
        if (listenAt.port() != 0 && listenAt.port() < 1024)
            error += " (ports below 1024 need privileges: run with --listen 127.0.0.1:PORT, "
                     "or grant cap_net_bind_service)";
        return false;
    }
    if (!config.web.empty() && !StartWeb(error))
        return false;
    scanner = std::make_unique<asio::thread_pool>(1);
    ScheduleRescan();
    if (!config.admin.empty()) {
        admin = std::make_unique<TAdminServer>(
            io, *service, [this] { return sessions->ConnectionCount(); },
            [this] { return sessions->WebSocketCount(); });
        admin->SetPasswordQueue([this] { return verifier ? verifier->Queued() : 0; });
        if (!admin->Allow(config.adminAllow, error) || !admin->Listen(adminAt, error)) {
            error = "cannot listen for the admin endpoint on " + config.admin + ": " + error;
            return false;
        }
    }
    FlushLogSummaries();
    log::Info("server", "started",
              {{"version", BuildVersion()},
               {"commit", BuildCommit()},
               {"sessions", Bound(config.listen, SessionPort())},
               {"web", Bound(config.web, WebPort())},
               {"websocket", config.web.empty() ? "none" : "/session"},
               {"admin", Bound(config.admin, AdminPort())},
               {"store", DatabaseName(dbPath)},
               {"cluster", cluster ? cluster->RedisName() : std::string("none")},
               {"node", cluster ? cluster->Status().nodeId : std::string("none")},
               {"pid", int64_t(::getpid())}});
    return true;
}

// Summaries of refusal floods go out once their minute is over, even when
// the flood has stopped.
void TServer::FlushLogSummaries() {
    logTimer.expires_after(std::chrono::seconds(1));
    logTimer.async_wait([this](std::error_code ec) {
        if (ec)
            return;
        log::FlushRefusals();
        FlushLogSummaries();
    });
}

bool TServer::StartWeb(std::string& error) {
    asio::ip::tcp::endpoint webAt;
    if (!ParseEndpoint(config.web, webAt)) {
        error = "bad --web address: " + config.web;
        return false;
    }
    webBackend = std::make_unique<TServiceWebBackend>(io, *service);
    webSite = std::make_unique<web::TWebSite>(*webBackend, config.webLimits);
    RouteSessions();
    if (!webSite->Start(webAt.address().to_string(), webAt.port(), error)) {
        error = "cannot serve the web site on " + config.web + ": " + error;
        return false;
    }
    webPort = uint16_t(webSite->Port());
    return true;
}

namespace {

ws::TOriginPolicy OriginPolicy(const std::vector<std::string>& origins) {
    return origins.empty() ? ws::TOriginPolicy::Default() : ws::TOriginPolicy(origins);
}

} // namespace

void TServer::RouteSessions() {
    origins = std::make_shared<TLiveOrigins>();
    origins->policy = OriginPolicy(config.wsOrigins);
    web::THttpUpgrade upgrade;
    upgrade.check = [origins = origins](const web::THttpRequest& request) {
        std::lock_guard lock(origins->mutex);
        return ws::CheckUpgradeRequest(request, origins->policy);
    };
    // On the site's thread. The socket is made on the sessions' loop: asio's
    // state for it, which lasts as long as the session, then comes from that
    // thread's heap rather than from the site's, among whose short-lived
    // buffers it would keep pages resident. The handle is closed with the
    // handler if the loop never runs it.
    upgrade.take = [this](asio::ip::tcp::socket::native_handle_type handle, asio::ip::tcp protocol,
                          web::THttpRequest request, std::string early) {
        std::string response =
            ws::UpgradeResponse(std::string(request.Header("sec-websocket-key")));
        auto owned = std::shared_ptr<int>(new int(handle), [](int* fd) {
            if (*fd >= 0)
                ::close(*fd);
            delete fd;
        });
        asio::post(io, [this, owned, protocol, address = std::move(request.remoteAddress),
                        response = std::move(response), early = std::move(early)]() mutable {
            asio::ip::tcp::socket socket(io);
            std::error_code ec;
            socket.assign(protocol, *owned, ec);
            if (ec)
                return; // the handle closes with `owned`
            *owned = -1;
            sessions->AdoptWebSocket(std::move(socket), address, std::move(response),
                                     std::move(early));
        });
    };
    webSite->RouteUpgrade("/session", std::move(upgrade));
}

void TServer::StopWeb() {
    if (webBackend)
        webBackend->Stop();
    if (webSite)
        webSite->Stop();
}

void TServer::ScheduleRescan() {
    if (config.rescanMs <= 0)
        return;
    rescanTimer.expires_after(std::chrono::milliseconds(config.rescanMs));
    rescanTimer.async_wait([this](std::error_code ec) {
        if (ec)
            return;
        asio::post(*scanner, [this] { Rescan(); });
        ScheduleRescan();
    });
}

void TServer::Rescan() {
    std::string banners = FolderSignature(config.bannersDir);
    if (banners != bannerSignature) {
        bannerSignature = banners;
        asio::post(io, [this, set = TBannerSet::FromFolder(config.bannersDir)]() mutable {
            service->ReplaceBanners(std::move(set));
        });
    }
    std::string updates = FolderSignature(config.updatesDir);
    if (updates != updateSignature) {
        updateSignature = updates;
        auto set = TUpdateSet::FromFolder(config.updatesDir, config.versionReader);
        LogUpdates(set);
        asio::post(io, [this, set = std::move(set)]() mutable {
            service->ReplaceUpdates(std::move(set));
        });
    }
}

void TServer::Run() {
    // A handler that throws (out of memory, a library's surprise) costs that
    // one event, not the service: the loop logs it and carries on.
    for (;;) {
        try {
            RunTurns();
            break;
        } catch (const std::exception& e) {
            log::Error("server", "an event failed", {{"error", e.what()}});
        } catch (...) {
            log::Error("server", "an event failed");
        }
    }
    StopWeb();
}

// Each turn runs what is ready (waiting for something only when no session
// has output to write), up to 1,024 events or 16 MiB of queued output, then
// every session writes what the turn queued for it in one call. A line read
// in a turn reaches its receivers in that turn, before the loop looks for
// more input, and however many lines a receiver got in the turn, it costs
// one write.
void TServer::RunTurns() {
    constexpr int MAX_HANDLERS_PER_TURN = 1024;
    while (!io.stopped()) {
        bool writesWaiting = sessions && sessions->HasQueuedOutput();
        size_t ran = writesWaiting ? io.poll_one() : io.run_one();
        for (int n = 1; ran != 0 && n < MAX_HANDLERS_PER_TURN; ++n) {
            if (sessions && sessions->TurnFull())
                break;
            ran = io.poll_one();
        }
        if (sessions)
            sessions->EndTurn();
    }
}

void TServer::Leave(std::string_view reason, std::string_view why,
                    std::chrono::milliseconds grace) {
    if (leaving)
        return;
    leaving = true;
    size_t sessionsOpen = sessions ? sessions->ConnectionCount() : 0;
    log::Info("server", "saying goodbye",
              {{"why", why}, {"sessions", sessionsOpen}, {"grace_ms", grace.count()}});
    if (webBackend)
        webBackend->Stop();
    if (admin)
        admin->Shutdown();
    if (sessions)
        sessions->Farewell(reason);
    WaitForGoodbyes(std::chrono::steady_clock::now() + grace, std::string(why));
}

void TServer::WaitForGoodbyes(std::chrono::steady_clock::time_point until, std::string why) {
    if (!sessions || sessions->ConnectionCount() == 0 ||
        std::chrono::steady_clock::now() >= until) {
        size_t left = sessions ? sessions->ConnectionCount() : 0;
        if (left > 0)
            log::Warn("server", "sessions still open at the end of the grace",
                      {{"sessions", left}});
        Stop(why);
        return;
    }
    leaveTimer.expires_after(std::chrono::milliseconds(20));
    leaveTimer.async_wait([this, until, why = std::move(why)](std::error_code ec) mutable {
        if (!ec)
            WaitForGoodbyes(until, std::move(why));
    });
}

void TServer::Reload(std::string_view configFile) {
    log::Info("server", "reload requested",
              {{"rereads", configFile.empty() ? "banners,updates" : "banners,updates,config"},
               {"config_file", configFile.empty() ? std::string_view("none") : configFile}});
    if (scanner)
        asio::post(*scanner, [this] { Rescan(); });
}

void TServer::ApplyLive(const TServerConfig& next) {
    config.limits.maxPerAddress = next.limits.maxPerAddress;
    config.limits.maxSigningInPerAddress = next.limits.maxSigningInPerAddress;
    config.webLimits.http.maxPerAddress = next.webLimits.http.maxPerAddress;
    config.webLimits.http.trustedProxies = next.webLimits.http.trustedProxies;
    config.webLimits.signUps = next.webLimits.signUps;
    config.wsOrigins = next.wsOrigins;
    config.service.bannerIntervalMs = next.service.bannerIntervalMs;
    if (sessions) {
        sessions->SetAddressLimits(config.limits.maxPerAddress,
                                   config.limits.maxSigningInPerAddress);
        sessions->SetTrustedProxies(config.webLimits.http.trustedProxies);
    }
    if (service)
        service->SetBannerInterval(config.service.bannerIntervalMs);
    if (webSite)
        webSite->SetLimits(config.webLimits);
    if (origins) {
        std::lock_guard lock(origins->mutex);
        origins->policy = OriginPolicy(config.wsOrigins);
    }
}

void TServer::Stop(std::string_view why) {
    log::Info("server", "stopping", {{"why", why}});
    asio::post(io, [this] {
        if (webBackend)
            webBackend->Stop(); // pages answer at once from now on
        if (verifier)
            verifier->Stop(); // waiting sign-ins are not worth a hash run now
        if (sessions)
            sessions->Shutdown();
        if (admin)
            admin->Shutdown();
        rescanTimer.cancel();
        logTimer.cancel();
        leaveTimer.cancel();
        work.reset();
        io.stop();
    });
}

} // namespace navlet::server
