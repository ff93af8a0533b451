// navlet-server: the session service the bar talks to, its web site and its
// admin endpoint; also the operator's account tool.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "server/config/server_options.h"
#include "server/log/log.h"
#include "server/server.h"
#include "server/store/sqlite_backup.h"
#include "version/build_id.h"

namespace {

using navlet::server::TServerConfig;

// SIGTERM's goodbyes get this long; the process exits well within 5 s.
constexpr std::chrono::milliseconds GOODBYE_GRACE{3000};

const char* const USAGE = R"(Usage:
  navlet-server [OPTIONS]
      Runs the Navlet service: bar sessions, the web site and the admin endpoint.
  navlet-server [--data DIR | --database DB] account add NICK PASSWORD [--gender m|f|x] [--language N]
      Adds an account (nick: 1-15 of A-Z a-z 0-9 _ - . ; password: 1-15 printable
      ASCII characters, no blank at either end;
      language: 1-13 as in the bar's language menu, 0 = other).
  navlet-server [--data DIR | --database DB] backup FILE
      Copies the SQLite store to FILE, also while the server runs.
  navlet-server [--data DIR | --database DB] restore FILE
      Puts the backup FILE in place of the store; the server must be stopped.
      The store it replaces is kept as navlet.db.before-restore.
      (PostgreSQL: pg_dump and pg_restore, see docs/operations.md.)

Options (each also a key of the configuration file: --max-per-address N is
max_per_address = N; flags override the file):
  --config FILE        the configuration file (default /etc/navlet/navlet-server.conf
                       when it exists; --config '' for none)
  --listen ADDR:PORT   bar sessions (default 127.0.0.1:80, the port the bar uses)
  --web ADDR:PORT      the web site (default 127.0.0.1:8080; '' for none); it
                       also takes sessions over WebSocket at /session
  --ws-origin ORIGIN   a web origin (https://host[:port], SCHEME://* or * for
                       any) whose pages may open a WebSocket session; repeat
                       for more. Default: browser extensions only
                       (chrome-extension://*, moz-extension://*); the site's
                       own origin and clients that send no Origin always may
  --admin ADDR:PORT    the admin endpoint (default 127.0.0.1:8081); it also
                       answers GET /healthz, /readyz and /metrics
                       (Prometheus) over HTTP. Loopback only, unless
                       --admin-allow names who else may reach it
  --admin-allow RANGE  an address range (ADDR or ADDR/BITS, e.g. a monitoring
                       network's 10.1.0.0/24) whose peers may use the admin
                       endpoint besides loopback; repeat for more. Needed when
                       --admin is not a loopback address
  --data DIR           database folder (default $XDG_DATA_HOME/navlet or
                       ~/.local/share/navlet); holds navlet.db
  --database DB        where accounts, friends and kept calls live: a SQLite
                       file (default DATA/navlet.db) or a PostgreSQL server,
                       postgresql://USER[:PASSWORD]@HOST[:PORT]/DBNAME, that
                       the nodes of a cluster share
  --database-password-file FILE
                       the PostgreSQL password, readable by its owner only
                       (or NAVLET_DATABASE_PASSWORD, or libpq's PGPASSFILE)
  --cluster redis://[[USER]:PASSWORD@]HOST:PORT[/DB]
                       run as one node of a cluster: presence, public lines and
                       the busiest sites are shared with the other nodes through
                       this Redis server (use with a shared --database
                       postgresql://...; see docs/cluster.md). Without it the
                       server is one node alone.
  --redis-password-file FILE
                       Redis' password (requirepass, or an ACL USER's),
                       readable by its owner only; or NAVLET_REDIS_PASSWORD
                       in the environment. Better than in the address, where
                       every local user reads it
  --cluster-ttl S      seconds after its last heartbeat that a silent node's
                       users leave every site (default 10; beats every S/5)
  --updates DIR        module files offered as updates (default DATA/updates)
  --banners DIR        banner pages N.html (default DATA/banners)
  --banner-interval S  seconds between banner rotations (default 60)
  --max-per-address N  connections from one address (default 100)
  --max-signing-in-per-address N
                       of those, not yet signed in (default 20)
  --web-max-per-address N
                       web site connections from one address (default 10)
  --web-signups-per-address N
                       sign-ups from one address: N at once, then one per
                       60/N s (default 3)
  --web-signups-per-second N
                       sign-ups from all addresses together (default 2)
  --trusted-proxy ADDR a proxy in front of the web site (nginx terminating
                       TLS) whose X-Forwarded-For names the client; repeat for
                       more. Its connections are bounded only in total, and
                       requests and WebSocket sessions through it count as
                       their client's address; on the bar port its PROXY
                       protocol (v1) header does the same (nginx's stream
                       proxy_protocol). Never trusted by default
  --password-threads N threads that check passwords (default 0: one per core)
  --log-level LEVEL    error, warn, info (default) or debug
  --log-format FORMAT  text (default: time=... level=... key=value, one line
                       per event on stderr) or json (one object per line)
  --version            the version and the commit it was built from
  --help               this text

Signals: SIGTERM tells every signed-in bar "The server is restarting: I'll be
back in a moment." and exits 0 within 5 seconds (the bars reconnect by
themselves); SIGINT exits at once; SIGHUP reads the banner and update folders
and the configuration file again, takes the new log level and format, limits,
sign-up rates, trusted proxies, WebSocket origins and banner interval, and
names in a warning what needs a restart.

Admin commands (send with navlet-admin, or any line client on the admin port):
  NOTICE STATUS|TICKER|CONSOLE TARGET TEXT, NOTICE BUTTONS N TARGET TEXT,
  RECONNECT|UPDATE|REPLYTIME TARGET [TEXT], KICK TARGET, USERS [HOST], SITES,
  STATS, HELP, QUIT; TARGET is all, user:NICK or site:HOST.
  BAN user:NICK|addr:RANGE DURATION [REASON], UNBAN user:NICK|addr:RANGE,
  DISABLE user:NICK [REASON], ENABLE user:NICK, PASSWORD user:NICK,
  DELETE user:NICK, MUTE site:HOST DURATION, UNMUTE site:HOST; DURATION is
  10m, 2h, 7d or forever.
)";

int AddAccount(const std::string& dataDir, const std::string& database,
               const std::vector<std::string>& args) {
    if (args.size() < 2) {
        std::fprintf(stderr, "navlet-server: account add needs NICK and PASSWORD\n");
        return 2;
    }
    char gender = 'x';
    long language = 0;
    for (size_t i = 2; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) {
            std::fprintf(stderr, "navlet-server: %s needs a value\n", args[i].c_str());
            return 2;
        }
        const std::string& value = args[i + 1];
        if (args[i] == "--gender" && value.size() == 1 && navlet::server::IsValidGender(value[0]))
            gender = value[0];
        else if (args[i] == "--language" &&
                 navlet::server::config::ParseCount(value, navlet::server::MAX_LANGUAGE, language))
            continue;
        else {
            std::fprintf(stderr, "navlet-server: bad option %s %s\n", args[i].c_str(),
                         value.c_str());
            return 2;
        }
    }
    std::string location = database;
    if (location.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(dataDir, ec);
        location = dataDir + "/navlet.db";
    }
    std::string error;
    auto store = navlet::server::TStore::Open(location, error);
    if (!store) {
        std::fprintf(stderr, "navlet-server: %s\n", error.c_str());
        return 1;
    }
    navlet::server::TAccount added;
    using R = navlet::server::TAddAccountResult;
    switch (store->AddAccount(args[0], args[1], gender, int(language), &added)) {
    case R::Added:
        std::printf("added %s (id %llu)\n", added.nick.c_str(), (unsigned long long)added.id);
        return 0;
    case R::NickTaken:
        std::fprintf(stderr, "navlet-server: the nick %s is taken\n", args[0].c_str());
        return 1;
    case R::InvalidNick:
        std::fprintf(stderr, "navlet-server: a nick has 1 to 15 of A-Z a-z 0-9 _ - .\n");
        return 2;
    case R::InvalidPassword:
        std::fprintf(stderr, "navlet-server: a password has 1 to 15 printable ASCII characters, "
                             "no blank at either end\n");
        return 2;
    default:
        std::fprintf(stderr, "navlet-server: the account could not be stored\n");
        return 1;
    }
}

int BackupOrRestore(const std::string& dataDir, const std::string& database,
                    const std::vector<std::string>& rest) {
    if (rest.size() != 2) {
        std::fprintf(stderr, "navlet-server: %s needs one FILE\n", rest[0].c_str());
        return 2;
    }
    std::string live = database.empty() ? dataDir + "/navlet.db" : database;
    std::string error;
    if (rest[0] == "backup") {
        if (!navlet::server::BackupSqliteStore(live, rest[1], error)) {
            std::fprintf(stderr, "navlet-server: backup failed: %s\n", error.c_str());
            return 1;
        }
        std::printf("backed up %s to %s\n", live.c_str(), rest[1].c_str());
        return 0;
    }
    std::error_code ec;
    if (database.empty())
        std::filesystem::create_directories(dataDir, ec);
    if (!navlet::server::RestoreSqliteStore(rest[1], live, error)) {
        std::fprintf(stderr, "navlet-server: restore failed: %s\n", error.c_str());
        return 1;
    }
    std::printf("restored %s from %s\n", live.c_str(), rest[1].c_str());
    return 0;
}

// The database password reaches libpq through the environment variable it
// reads when the address holds none, never through an address that a log or
// `ps` could show. (Redis' goes in the cluster's configuration.)
void ExportSecrets(const navlet::server::config::TServerOptions& options) {
    if (!options.databasePassword.empty())
        ::setenv("PGPASSWORD", options.databasePassword.c_str(), /*overwrite=*/1);
}

std::string KeyList(const std::vector<std::string>& keys) {
    std::string all;
    for (const std::string& key : keys)
        all += (all.empty() ? "" : ",") + key;
    return all.empty() ? "none" : all;
}

} // namespace

int main(int argc, char** argv) {
    namespace config = navlet::server::config;
    namespace log = navlet::server::log;
    std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size() && args[i].rfind("-", 0) == 0; i += 2) {
        if (args[i] == "--help" || args[i] == "-h") {
            std::fputs(USAGE, stdout);
            return 0;
        }
        if (args[i] == "--version") {
            std::fputs(navlet::VersionLine("navlet-server").c_str(), stdout);
            return 0;
        }
    }
    config::TCommandLine line;
    config::TServerOptions options;
    std::string error;
    if (!config::ParseCommandLine(args, line, error) ||
        !config::ResolveOptions(line, options, error)) {
        std::fprintf(stderr, "navlet-server: %s (see --help)\n", error.c_str());
        return 2;
    }
    TServerConfig serverConfig = config::ToServerConfig(options);
    ExportSecrets(options);
    if (!line.rest.empty()) {
        const std::vector<std::string>& rest = line.rest;
        if (rest.size() >= 2 && rest[0] == "account" && rest[1] == "add")
            return AddAccount(serverConfig.dataDir, serverConfig.database,
                              std::vector<std::string>(rest.begin() + 2, rest.end()));
        if (rest[0] == "backup" || rest[0] == "restore")
            return BackupOrRestore(serverConfig.dataDir, serverConfig.database, rest);
        std::fprintf(stderr, "navlet-server: unknown command %s (see --help)\n", rest[0].c_str());
        return 2;
    }
    log::SetLevel(options.logLevel);
    log::SetFormat(options.logFormat);
    for (const std::string& warning : options.warnings)
        log::Warn("server", warning);

    navlet::server::TServer server(serverConfig);
    // The loop hears the signals itself: nothing runs inside a signal handler.
    // They are caught from before the start, so a SIGHUP never ends the server.
    asio::signal_set stops(server.Io(), SIGINT, SIGTERM);
    stops.async_wait([&server](const std::error_code& ec, int signal) {
        if (ec)
            return;
        if (signal == SIGINT) {
            server.Stop("SIGINT");
            return;
        }
        // A restart: the bars hear why and come back by themselves.
        server.Leave(navlet::server::REASON_RESTART, "SIGTERM", GOODBYE_GRACE);
    });
    // A reload reads the same file and flags again; what differs from the
    // running server is taken when it can be, and named when it cannot.
    const config::TServerOptions started = options;
    config::TServerOptions running = options;
    auto reload = [&] {
        server.Reload(running.configPath);
        config::TServerOptions next;
        std::string why;
        if (!config::ResolveOptions(line, next, why)) {
            log::Error("server", "configuration not reloaded", {{"error", why}});
            return;
        }
        config::TReloadPlan plan = config::PlanReload(started, running, next);
        log::SetLevel(next.logLevel);
        log::SetFormat(next.logFormat);
        server.ApplyLive(config::ToServerConfig(next));
        log::Info("server", "configuration reloaded",
                  {{"config_file", next.configPath.empty() ? "none" : next.configPath},
                   {"changed", KeyList(plan.live)}});
        if (!plan.restart.empty())
            log::Warn("server", "configuration changes kept until a restart",
                      {{"keys", KeyList(plan.restart)}});
        running = std::move(next);
    };
    asio::signal_set reloads(server.Io(), SIGHUP);
    std::function<void()> waitReload = [&] {
        reloads.async_wait([&](const std::error_code& ec, int) {
            if (ec)
                return;
            reload();
            waitReload();
        });
    };
    waitReload();
    if (!server.Start(error)) {
        log::Error("server", "cannot start", {{"error", error}});
        return 1;
    }
    std::printf("navlet-server: sessions on %s (port %u), admin on %s (port %u), data in %s\n",
                serverConfig.listen.c_str(), unsigned(server.SessionPort()),
                serverConfig.admin.empty() ? "-" : serverConfig.admin.c_str(),
                unsigned(server.AdminPort()),
                serverConfig.database.empty()
                    ? serverConfig.dataDir.c_str()
                    : navlet::server::DatabaseName(serverConfig.database).c_str());
    std::fflush(stdout);
    server.Run();
    log::Info("server", "stopped");
    return 0;
}
