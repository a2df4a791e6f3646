// The GTK host on its own: orvtime-layer-test runs the real host with test commands ("echo",
// "echo_bytes", "upload_info", "emit_burst", "emit_to", "fail") instead of the product's.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { App, program, waitFor, xClose, xWindow } from "./harness.mjs";

describe("GTK host layer", () => {
  let app;
  before(async () => {
    app = await App.launch(program("orvtime-layer-test"));
  });
  after(() => app?.close());

  test("a JSON command replies with its JSON value", async () => {
    const args = { n: 1.5, s: "é \u2028 \"quoted\" </script>", list: [1, null, { deep: true }] };
    assert.deepEqual(await app.invoke("echo", args), { value: args });
  });

  test("failures reject with their plain text", async () => {
    const cases = [
      ["fail", {}, "it failed"],
      ["nope", {}, "Command nope not found"],
      ["echo", [1, 2], "invalid args for command echo: expected an object"],
      ["echo", "text", "invalid args for command echo: expected an object"],
    ];
    for (const [cmd, args, text] of cases) {
      assert.deepEqual(await app.invoke(cmd, args), { error: text }, `${cmd} ${JSON.stringify(args)}`);
    }
  });

  test("a 20 MiB raw body goes in and the same bytes come back", async () => {
    const result = await app.evalAsync(`
      const size = 20 * 1024 * 1024;
      const sent = new Uint8Array(size);
      for (let i = 0; i < size; i++) sent[i] = (i * 31 + (i >> 11)) & 255;
      const back = new Uint8Array(await window.__orvHost.invoke("echo_bytes", sent));
      let mismatches = 0;
      for (let i = 0; i < size; i++) if (back[i] !== sent[i]) mismatches++;
      return { length: back.length, mismatches };
    `);
    assert.deepEqual(result, { value: { length: 20 * 1024 * 1024, mismatches: 0 } });
  });

  test("a raw body arrives with its request headers", async () => {
    const result = await app.evalAsync(`
      return await window.__orvHost.invoke("upload_info", new Uint8Array([1, 2, 3]).buffer,
                                           { headers: { "x-upload": "clip 1.wav" } });
    `);
    assert.deepEqual(result, {
      value: { size: 3, upload: "clip 1.wav", type: "application/octet-stream" },
    });
  });

  test("1,000 events emitted from a worker thread arrive in order", async () => {
    const result = await app.evalAsync(`
      const got = [];
      const unlisten = await window.__orvHost.listen("burst", (p) => got.push(p));
      await window.__orvHost.invoke("emit_burst", { count: 1000 });
      const end = Date.now() + 10000;
      while (got.length < 1000 && Date.now() < end) await new Promise((r) => setTimeout(r, 10));
      unlisten();
      return got;
    `);
    assert.deepEqual(result.value, Array.from({ length: 1000 }, (_, i) => i));
  });

  test("emit_to reaches an existing window with the payload as a JSON value", async () => {
    const cases = [
      ["main", '{"a":[1,2],"b":"x"}', true, { a: [1, 2], b: "x" }],
      ["main", '"line\u2028separator\u2029"', true, "line\u2028separator\u2029"],
      // Not JSON: must not reach the page as script text.
      ["main", "1);window.injected=1;(", true, null],
      ["nope", "1", false, undefined],
    ];
    for (const [label, payload, sent, received] of cases) {
      const result = await app.evalAsync(`
        const got = [];
        const unlisten = await window.__orvHost.listen("note", (p) => got.push(p));
        const sent = await window.__orvHost.invoke("emit_to", { label: args[0], payload: args[1] });
        // An event to "main" is queued before the reply; one round trip later it has arrived.
        await window.__orvHost.invoke("echo", {});
        await new Promise((r) => setTimeout(r, 50));
        unlisten();
        return { sent, got, injected: window.injected ?? null };
      `, label, payload);
      assert.deepEqual(result.value, {
        sent,
        got: sent ? [received] : [],
        injected: null,
      }, `${label} ${payload}`);
    }
  });

  test("an unlistened handler hears nothing more", async () => {
    const result = await app.evalAsync(`
      const got = [];
      const unlisten = await window.__orvHost.listen("burst", (p) => got.push("a" + p));
      await window.__orvHost.listen("burst", (p) => got.push("b" + p));
      unlisten();
      await window.__orvHost.invoke("emit_burst", { count: 2 });
      const end = Date.now() + 5000;
      while (got.length < 2 && Date.now() < end) await new Promise((r) => setTimeout(r, 10));
      return got;
    `);
    assert.deepEqual(result.value, ["b0", "b1"]);
  });

  test("dialogs asked for from a worker thread leave the loop running", async () => {
    const cases = [
      ["message", false],
      ["open", null],
      ["save", null],
    ];
    for (const [kind, dismissed] of cases) {
      const title = `layer dialog ${kind}`;
      await app.eval(`window.__dialog = window.__orvHost.invoke("dialog", arguments[0])
        .then((value) => ({ value }), (error) => ({ error }));`, { kind, title });
      await waitFor(`the ${kind} dialog`, async () => (await xWindow(title))?.viewable);
      // The page is still served while the dialog waits for its answer.
      assert.deepEqual(await app.invoke("echo", { kind }), { value: { kind } });
      await xClose(title);
      assert.deepEqual(await app.evalAsync("return await window.__dialog;"), {
        value: { value: dismissed },
      }, kind);
      await waitFor(`the ${kind} dialog to go`, async () => (await xWindow(title)) === null);
    }
  });

  test("files are served with their type and a strict CSP; unknown paths are 404", async () => {
    const result = await app.evalAsync(`
      const page = await fetch("orv://app/layer.html");
      const missing = await fetch("orv://app/no/such/file.js");
      return {
        status: page.status,
        type: page.headers.get("content-type"),
        csp: page.headers.get("content-security-policy"),
        missing: missing.status,
      };
    `);
    const { status, type, csp, missing } = result.value;
    assert.equal(status, 200);
    assert.equal(type, "text/html; charset=utf-8");
    assert.equal(missing, 404);
    for (const part of ["object-src 'none'", "frame-ancestors 'none'", "base-uri 'none'"]) {
      assert.ok(csp.includes(part), `${part} in ${csp}`);
    }
    assert.ok(!/https?:|\*/.test(csp), `no remote origin in ${csp}`);
    const scripts = csp.split(";").find((d) => d.trim().startsWith("script-src"));
    assert.ok(!scripts.includes("'unsafe-inline'") && !scripts.includes("'unsafe-eval'"), scripts);
  });

  // The page's inline script is not one of the product's pages' own, whose hashes the policy
  // lists: it never runs.
  test("the page cannot run foreign inline scripts, leave our scheme, open windows or load remote content", async () => {
    const result = await app.evalAsync(`
      const violations = [];
      document.addEventListener("securitypolicyviolation", (e) => violations.push(e.violatedDirective));
      const img = new Image();
      img.src = "http://127.0.0.1:9/remote.png";
      const opened = window.open("orv://app/layer.html");
      location.href = "http://127.0.0.1:9/elsewhere";
      await new Promise((r) => setTimeout(r, 500));
      return { href: location.href, inline: window.inlineScriptRan === true, opened: opened === null, violations };
    `);
    assert.deepEqual(result.value, {
      href: "orv://app/layer.html",
      inline: false,
      opened: true,
      violations: ["img-src"],
    });
  });
});
