// The OSC In port in the real window while another program (the video server's stand-in) holds
// UDP 7000: the "OWN OSC In" warning follows the port the listener really holds, and a port
// saved with the show is bound directly at the next start.
import assert from "node:assert/strict";
import { createSocket } from "node:dgram";
import { rmSync } from "node:fs";
import { after, before, describe, test } from "node:test";
import { App, makeHome, program, waitFor } from "./harness.mjs";

const OWN_WARNING = /is Orvalis's OWN OSC In/;

async function withDebugHandle(app) {
  await app.eval('localStorage.setItem("orvl.debug", "1"); setTimeout(() => location.reload(), 0);');
  await waitFor("the debug handle", () => app.eval("return !!window.__ORVL__?.useStore").catch(() => false), {
    timeout: 60_000,
  });
}

// The port the program's OSC input listener holds, 0 for none.
async function boundPort(app) {
  const { value } = await app.invoke("osc_status");
  return value[0];
}

const outPortChecks = (app) =>
  app.eval(`return [...document.querySelectorAll("[data-testid=oscport]")].map((n) => n.innerText).join("\\n");`);

const oscLog = (app) => app.eval("return window.__ORVL__.useStore.getState().oscLog.map((e) => e.dir + ' ' + e.msg);");

describe("the OSC In port", () => {
  const home = makeHome();
  let holder = null;

  before(async () => {
    // The receiver of the cues: it holds 7000 the way the video server does.
    holder = createSocket("udp4");
    await new Promise((resolve, reject) => {
      holder.once("error", reject);
      holder.bind(7000, "0.0.0.0", resolve);
    });
  });

  after(() => {
    holder?.close();
    try {
      rmSync(home, { recursive: true, force: true, maxRetries: 5 });
    } catch {}
  });

  test("the OWN OSC In warning follows the port the listener holds, not the one asked for", async () => {
    const app = await App.launch(program("orvtime"), { home });
    try {
      await withDebugHandle(app);
      // The new show asks for 7000, which the receiver holds: nothing is bound.
      await waitFor("the failed bind of 7000", async () => (await oscLog(app)).some((line) => /^! .*7000/.test(line)), {
        timeout: 30_000,
      });
      assert.equal(await boundPort(app), 0);
      await app.eval(`const s = window.__ORVL__.useStore.getState();
        s.setPanel("resolume", true);
        s.updateResolume(s.resolumeInstances[0].id, { host: "127.0.0.1", port: 7000 });`);
      await waitFor("the output's checks", () => app.eval('return !!document.querySelector("[data-testid=osc-card]")'));
      assert.doesNotMatch(await outPortChecks(app), OWN_WARNING, "7000 reaches the receiver, not this program");

      // Listening on 7010, and an output sent there: that one comes back.
      await app.eval(`const s = window.__ORVL__.useStore.getState();
        s.updateOscInput(s.oscInputs[0].id, { port: 7010 });
        s.updateResolume(s.resolumeInstances[0].id, { port: 7010 });`);
      await waitFor("the listener on 7010", async () => (await boundPort(app)) === 7010, { timeout: 30_000 });
      await waitFor("the warning for 7010", async () => OWN_WARNING.test(await outPortChecks(app)), { timeout: 30_000 });

      // Back to the receiver's port: no warning.
      await app.eval(`const s = window.__ORVL__.useStore.getState();
        s.updateResolume(s.resolumeInstances[0].id, { port: 7000 });`);
      await waitFor("the warning gone", async () => !OWN_WARNING.test(await outPortChecks(app)), { timeout: 30_000 });

      // Quit as the handshake does: the session with its port 7010 is written out.
      await app.evalAsync("await window.__ORVL__.sessionMirror.flushSession();");
      await app.eval("setTimeout(() => window.__orvHost.invoke('confirm_quit'), 100);");
      await waitFor("orvtime to exit", () => app.exitCode() !== null, { timeout: 30_000 });
    } finally {
      await app.close({ keepHome: true });
    }
  });

  test("a saved OSC In port is bound at start, with no error about the default port", async () => {
    const app = await App.launch(program("orvtime"), { home });
    try {
      await waitFor("the debug handle", () => app.eval("return !!window.__ORVL__?.useStore").catch(() => false), {
        timeout: 60_000,
      });
      await waitFor("the listener on 7010", async () => (await boundPort(app)) === 7010, { timeout: 30_000 });
      const log = await oscLog(app);
      assert.deepEqual(
        log.filter((line) => line.startsWith("!") && line.includes("7000")),
        [],
        "no attempt on the default port",
      );
    } finally {
      await app.close({ keepHome: true });
    }
  });
});
