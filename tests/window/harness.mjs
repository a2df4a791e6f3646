// What the window tests share: a minimal W3C WebDriver client for WebKitWebDriver, a launcher
// that starts one of our programs under it in a private home, and X11 look-ups by window title.
import { spawn, execFile } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";

const here = dirname(fileURLToPath(import.meta.url));
const run = promisify(execFile);

export const buildDir = process.env.ORV_BUILD_DIR ?? join(here, "..", "..", "build");
export const program = (name) => join(buildDir, name);

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export async function waitFor(what, check, { timeout = 10_000, interval = 50 } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(interval);
  }
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Resolves when the child process has ended (at once when it already has).
export const ended = (child) =>
  child.exitCode !== null || child.signalCode !== null
    ? Promise.resolve()
    : new Promise((resolve) => child.once("exit", resolve));

// An X display of its own (Xvfb picks a free number): { display, stop }.
export async function startXvfb(size = "1920x1200x24") {
  // No key auto-repeat: xdotool's key releases come late on a busy machine, and the server
  // would repeat the key meanwhile ("laayers"), as no operator's keyboard does for a tap.
  // No reset when the last client leaves: a test that quits the program and starts it again
  // would otherwise meet the display while it resets, and the new window could not open.
  const args = ["-displayfd", "3", "-screen", "0", size, "-nolisten", "tcp", "-r", "-noreset"];
  const xvfb = spawn("Xvfb", args, { stdio: ["ignore", "ignore", "ignore", "pipe"] });
  const display = await new Promise((resolve, reject) => {
    let text = "";
    xvfb.stdio[3].on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) resolve(`:${text.trim()}`);
    });
    xvfb.once("exit", () => reject(new Error("Xvfb ended before it named its display")));
  });
  return {
    display,
    pid: xvfb.pid,
    async stop() {
      xvfb.kill("SIGTERM");
      await ended(xvfb);
    },
  };
}

// A private home for one program: its data folder (and so its web storage) lives here.
// A display of `size` with openbox running on it: keeping a window above the others and
// placing it are the window manager's to carry out, and a bare Xvfb display has none.
export async function startManagedDisplay(size = "1920x1200x24") {
  const screen = await startXvfb(size);
  const env = { ...process.env, DISPLAY: screen.display };
  const wm = spawn("openbox", ["--sm-disable"], { env, stdio: "ignore" });
  // A fresh display and window manager took over 10 s to come up with a busy loop on each core.
  try {
    await waitFor("the window manager", async () => {
      try {
        const { stdout } = await promisify(execFile)("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"], { env });
        return /window id/.test(stdout);
      } catch {
        return false;
      }
    }, { timeout: 60_000 });
  } catch (error) {
    // Left running, the two would keep the test file's process alive after its failure.
    wm.kill("SIGTERM");
    await ended(wm);
    await screen.stop();
    throw error;
  }
  return {
    display: screen.display,
    async stop() {
      wm.kill("SIGTERM");
      await ended(wm);
      await screen.stop();
    },
  };
}

export function makeHome() {
  return mkdtempSync(join(tmpdir(), "orv-window-"));
}

// The environment of a program of ours in the private home `home`: its data (and so its web
// storage, and the name its running window is found by), configuration, cache and log there.
export function homeEnv(home) {
  return {
    HOME: home,
    XDG_DATA_HOME: join(home, "data"),
    XDG_CONFIG_HOME: join(home, "config"),
    XDG_CACHE_HOME: join(home, "cache"),
    XDG_STATE_HOME: join(home, "state"),
  };
}

// {state, ppid} of a process, or null when it is gone.
function procState(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    const [state, ppid] = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    return { state, ppid: Number(ppid) };
  } catch {
    return null;
  }
}

// What each thread of a process is doing, one line a process ("orvtime (4242): orvtime S
// poll_schedule_timeout, gdbus S futex_wait, ..."): a start that never answered says where it waits.
function threadsOf(pid) {
  const read = (path) => {
    try {
      return readFileSync(path, "utf8").trim();
    } catch {
      return "?";
    }
  };
  let tasks = [];
  try {
    tasks = readdirSync(`/proc/${pid}/task`);
  } catch {
    return `${pid}: gone`;
  }
  const threads = tasks.map((tid) => {
    const state = procState(`${pid}/task/${tid}`)?.state ?? "?";
    return `${read(`/proc/${pid}/task/${tid}/comm`)} ${state} ${read(`/proc/${pid}/task/${tid}/wchan`)}`;
  });
  return `${read(`/proc/${pid}/comm`)} (${pid}): ${threads.join(", ")}`;
}

// Whether the X server of `display` answers a new client within 5 s: a program that never got
// past its start may be waiting for it.
async function displayAnswers(display) {
  try {
    await promisify(execFile)("xdpyinfo", ["-display", display], { timeout: 5000 });
    return `display ${display} answers`;
  } catch (error) {
    return `display ${display} does not answer a new client: ${error.killed ? "no answer in 5 s" : error.message}`;
  }
}

// A killed process whose parent is gone may linger as a zombie: that counts as ended.
function isRunning(pid) {
  const state = procState(pid);
  return state !== null && state.state !== "Z";
}

// ------------------------------------------------------------------------------ X11

// The top-level window titled exactly `title`: {viewable} or null when there is none.
export async function xWindow(title) {
  try {
    const { stdout } = await run("xwininfo", ["-name", title]);
    return { viewable: /Map State:\s+IsViewable/.test(stdout) };
  } catch {
    return null;
  }
}

// Asks the window titled `title` to close, as a window manager's close button does.
export async function xClose(title) {
  await run(program("orv-x11-close"), [title]);
}

// ------------------------------------------------------------------------------ WebDriver

async function request(base, method, path, body) {
  // Bounded above the page scripts' own 60 s, so that a driver that never answers fails the
  // test instead of holding it.
  const res = await fetch(base + path, {
    method,
    headers: { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(90_000),
  });
  const reply = await res.json();
  if (!res.ok) {
    const { error, message } = reply.value ?? {};
    throw new Error(`WebDriver ${method} ${path}: ${error}: ${message}`);
  }
  return reply.value;
}

// One program under one WebKitWebDriver. The program runs through exit_code_wrapper.sh, which
// records its pid (so that nothing outlives a test) and its exit code.
export class App {
  // `accessible` keeps the toolkit's accessibility bridge on, for tests that read the program's
  // native windows through AT-SPI; `env` adds to the program's environment.
  static async launch(binary, { home = makeHome(), args = [], accessible = false, env = {} } = {}) {
    const app = new App(home);
    try {
      await app.#start(binary, args, { accessible, env });
    } catch (error) {
      // A start that failed half-way leaves nothing running behind it (a driver still running
      // would hold the test process open).
      if (!app.pid && existsSync(app.pidFile)) app.pid = Number(readFileSync(app.pidFile, "utf8"));
      const threads = app.pid ? app.describe() : "the program had not started";
      const display = await displayAnswers(app.display);
      await app.close({ keepHome: true }).catch(() => {});
      // A fetch's timeout is a DOMException, whose message cannot be added to.
      const driver = app.driverLog ? `\nWebKitWebDriver: ${app.driverLog.slice(-2000)}` : "";
      throw new Error(`${error.name}: ${error.message}${driver}\n${display}\nthreads:\n${threads}`, {
        cause: error,
      });
    }
    return app;
  }

  constructor(home) {
    this.home = home;
    this.pidFile = join(home, "app.pid");
    this.exitFile = join(home, "app.exit");
  }

  async #start(binary, args, { accessible, env: extra }) {
    rmSync(this.pidFile, { force: true });
    rmSync(this.exitFile, { force: true });
    const port = await freePort();
    this.base = `http://127.0.0.1:${port}`;
    // The driver starts the program with its own environment.
    const env = {
      ...process.env,
      ...extra,
      ...homeEnv(this.home),
      NO_AT_BRIDGE: "1",
      ORV_WRAPPED: binary,
      ORV_PID_FILE: this.pidFile,
      ORV_EXIT_FILE: this.exitFile,
    };
    if (accessible) delete env.NO_AT_BRIDGE;
    this.display = env.DISPLAY;
    this.driver = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
      stdio: ["ignore", "ignore", "pipe"],
      env,
    });
    this.driverLog = "";
    this.driver.stderr.on("data", (chunk) => (this.driverLog += chunk));
    await waitFor("WebKitWebDriver", async () => {
      try {
        return (await request(this.base, "GET", "/status")).ready;
      } catch {
        return false;
      }
    });
    const session = await request(this.base, "POST", "/session", {
      capabilities: {
        alwaysMatch: {
          "webkitgtk:browserOptions": {
            binary: join(here, "exit_code_wrapper.sh"),
            args: ["--automation", ...args],
          },
        },
      },
    });
    this.session = `/session/${session.sessionId}`;
    this.pid = Number(readFileSync(this.pidFile, "utf8"));
    await request(this.base, "POST", `${this.session}/timeouts`, { script: 60_000 });
    await waitFor("the page's host object", () => this.eval("return !!window.__orvHost"));
  }

  // Runs `body` (a function body) in the page and returns its value.
  eval(body, ...args) {
    return request(this.base, "POST", `${this.session}/execute/sync`, { script: body, args });
  }

  // Runs an async function body in the page; a thrown value comes back as {error}.
  async evalAsync(body, ...args) {
    const script = `const done = arguments[arguments.length - 1];
      (async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1))
        .then((value) => done({ value }), (error) => done({ error: String(error) }));`;
    return request(this.base, "POST", `${this.session}/execute/async`, { script, args });
  }

  // Counts from now on the page's set_ui_strings calls (the native texts it sends the back end
  // when it has booted and at every change of language); read with uiStringsSent().
  countUiStrings() {
    return this.eval(`
      window.__uiStringsSent = 0;
      const send = window.fetch;
      window.fetch = function (url) {
        if (String(url).endsWith("/__cmd/set_ui_strings")) window.__uiStringsSent++;
        return send.apply(this, arguments);
      };`);
  }
  uiStringsSent() {
    return this.eval("return window.__uiStringsSent;");
  }

  // Presses and releases each key in turn through WebDriver's input actions, as a keyboard
  // would: the page gets trusted events from the toolkit. Keys are WebDriver key values
  // (" " for Space, "\uE011" for Home).
  keys(...keys) {
    const steps = keys.flatMap((value) => [{ type: "keyDown", value }, { type: "keyUp", value }]);
    return request(this.base, "POST", `${this.session}/actions`, {
      actions: [{ type: "key", id: "keyboard", actions: steps }],
    });
  }

  // invoke() in the page: {value} or {error} (the rejection text).
  invoke(cmd, args = {}) {
    return this.evalAsync("return await window.__orvHost.invoke(args[0], args[1]);", cmd, args);
  }

  exitCode() {
    return existsSync(this.exitFile) ? Number(readFileSync(this.exitFile, "utf8")) : null;
  }

  // The program and the web processes it started.
  #processTree() {
    const parents = new Map();
    for (const entry of readdirSync("/proc")) {
      if (!/^\d+$/.test(entry)) continue;
      const state = procState(Number(entry));
      if (state) parents.set(Number(entry), state.ppid);
    }
    const tree = [this.pid];
    for (let i = 0; i < tree.length; i++) {
      for (const [pid, ppid] of parents) if (ppid === tree[i]) tree.push(pid);
    }
    return tree;
  }

  alive() {
    return isRunning(this.pid);
  }

  // Each process of the program and where its threads wait, for a failure's message.
  describe() {
    return this.#processTree()
      .filter(isRunning)
      .map(threadsOf)
      .join("\n");
  }

  // Ends the session, the program (if still running) and the driver.
  async close({ keepHome = false } = {}) {
    if (this.pid) {
      const tree = this.#processTree().filter(isRunning);
      for (const pid of tree) process.kill(pid, "SIGKILL");
      await waitFor("the program to end", () => !tree.some(isRunning));
      // Its number may be another process's by a later close.
      this.pid = 0;
    }
    // A driver already ended by a signal has no exit code but will not exit again: a second
    // close (a failed relaunch, then the suite's own) must not wait for it.
    if (this.driver) {
      const done = ended(this.driver);
      this.driver.kill("SIGTERM");
      await done;
    }
    // Helpers the session bus started for the program (accessibility) may still write there;
    // the temp folder is the test run's to clear.
    if (!keepHome) {
      try {
        rmSync(this.home, { recursive: true, force: true, maxRetries: 5 });
      } catch {}
    }
  }
}
