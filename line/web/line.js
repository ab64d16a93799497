// SPDX-License-Identifier: Apache-2.0
// The line's page: every value from a bench goes in as text, never as markup.
"use strict";

let shiftStarts = ["06:00", "14:00", "22:00"];  // as the server says, "HH:MM" each
let devicesPage = 0;
let devicesQuery = new URLSearchParams();

function el(tag, text, className) {
  const e = document.createElement(tag);
  if (text !== undefined && text !== null) e.textContent = String(text);
  if (className) e.className = className;
  return e;
}

function showProblem(text) {
  const p = document.getElementById("problem");
  p.textContent = text || "";
  p.hidden = !text;
}

async function getJson(url) {
  const response = await fetch(url, { credentials: "same-origin" });
  const body = await response.json();
  if (!response.ok) throw new Error(body.error || response.statusText);
  return body;
}

function show(view) {
  for (const name of ["now", "yield", "devices"]) {
    document.getElementById("view-" + name).hidden = name !== view;
    const tab = document.getElementById("tab-" + name);
    if (name === view) tab.setAttribute("aria-current", "page");
    else tab.removeAttribute("aria-current");
  }
}

function stateText(s) {
  switch (s.state) {
    case "burning": return "burning block " + s.block + " of " + s.blocks;
    case "waiting": return "waiting for a device";
    case "timed_out": return "timed out" + (s.message ? ": " + s.message : "");
    case "error": return "error" + (s.message ? ": " + s.message : "");
    case "port_gone": return "port gone" + (s.message ? ": " + s.message : "");
    case "port_busy": return "port busy" + (s.message ? ": " + s.message : "");
    case "ledger_wait": return "waiting for the ledger" + (s.message ? ": " + s.message : "");
    default: return s.state;
  }
}

function timeOfDay(iso) {
  const d = new Date(iso);
  return d.toTimeString().slice(0, 8);
}

function showNow(event) {
  showProblem(event.error || "");
  if (!event.stations) return;
  const benches = new Map();
  for (const s of event.stations) {
    if (!benches.has(s.bench)) benches.set(s.bench, []);
    benches.get(s.bench).push(s);
  }
  const root = document.getElementById("benches");
  root.replaceChildren();
  for (const [bench, stations] of benches) {
    const box = el("div", null, "bench");
    box.dataset.bench = bench;
    const title = el("h2", bench);
    if (stations.every((s) => s.quiet)) {
      const last = stations.map((s) => s.reported).sort().pop();
      title.append(el("span", "not reporting since " + timeOfDay(last), "quiet"));
    }
    box.append(title);
    const tiles = el("div", null, "tiles");
    for (const s of stations) {
      const tile = el("div", null, "tile " + s.state);
      tile.dataset.station = s.station;
      tile.dataset.state = s.state;
      tile.append(el("div", s.station, "name"));
      if (s.adapter) tile.append(el("div", s.adapter, "adapter"));
      tile.append(el("div", stateText(s), "state"));
      tile.append(el("div", "done " + s.done, "count"));
      if (s.last_duration_s !== null)
        tile.append(el("div", "last " + s.last_duration_s.toFixed(1) + " s, " +
                              s.last_resends + " resends", "last"));
      tiles.append(tile);
    }
    box.append(tiles);
    root.append(box);
  }
}

function follow() {
  const source = new EventSource("/api/live");
  source.onmessage = (m) => showNow(JSON.parse(m.data));
  source.onerror = () => showProblem("the page lost the server; trying again");
}

function localInput(d) {
  const pad = (n) => String(n).padStart(2, "0");
  return d.getFullYear() + "-" + pad(d.getMonth() + 1) + "-" + pad(d.getDate()) + "T" +
         pad(d.getHours()) + ":" + pad(d.getMinutes());
}

function rangeOf(name) {
  const now = new Date();
  const start = new Date(now);
  start.setMinutes(0, 0, 0);
  if (name === "shift") {
    const minutes = (t) => Number(t.slice(0, 2)) * 60 + Number(t.slice(3, 5));
    const nowMinutes = now.getHours() * 60 + now.getMinutes();
    const begun = shiftStarts.filter((t) => minutes(t) <= nowMinutes);
    // Before the day's first shift, the last one of the day before goes on.
    if (!begun.length) start.setDate(start.getDate() - 1);
    const m = minutes(begun.length ? begun[begun.length - 1] : shiftStarts[shiftStarts.length - 1]);
    start.setHours(Math.floor(m / 60), m % 60, 0, 0);
  } else if (name === "today") {
    start.setHours(0);
  } else {
    start.setDate(start.getDate() - 7);
  }
  const end = new Date(now);
  end.setHours(end.getHours() + 1, 0, 0, 0);
  return [start, end];
}

// Each of a range's questions is asked on its own and shown as it comes.
function showYield(from, to) {
  const q = new URLSearchParams({ from: from.toISOString(), to: to.toISOString() });
  document.getElementById("yield-title").textContent =
    from.toLocaleString() + " to " + to.toLocaleString();
  const ask = (question) => getJson("/api/" + question + "?" + q);
  const stations = ask("stations");
  Promise.all([stations, ask("durations")])
    .then(([s, d]) => showStations(s.stations, d.durations)).catch((e) => showProblem(e.message));
  stations.then((s) => showStations(s.stations, null)).catch((e) => showProblem(e.message));
  ask("per-hour").then((h) => showPerHour(h.per_hour)).catch((e) => showProblem(e.message));
  ask("resends").then((r) => showResends(r.resends)).catch((e) => showProblem(e.message));
  ask("failures").then((f) => showFailures(f.failures)).catch((e) => showProblem(e.message));
}

// Durations come after the counts: until they do, their cells say so.
function showStations(counts, durations) {
  const rows = new Map();
  for (const s of counts) {
    const key = s.bench + "\u0000" + s.station;
    if (!rows.has(key)) rows.set(key, { bench: s.bench, station: s.station, done: 0, failed: 0 });
    if (s.result === "done") rows.get(key).done += s.devices;
    else rows.get(key).failed += s.devices;
  }
  const times = new Map((durations || []).map((d) => [d.bench + "\u0000" + d.station, d]));
  const body = document.querySelector("#yield-table tbody");
  body.replaceChildren();
  // Each bench's total after its stations, and the line's after all.
  const total = (bench, station, of) => {
    const t = { bench, station, done: 0, failed: 0, total: true };
    for (const r of of) { t.done += r.done; t.failed += r.failed; }
    return t;
  };
  const listed = [];
  const benches = [...new Set([...rows.values()].map((r) => r.bench))];
  for (const bench of benches) {
    const ofBench = [...rows.values()].filter((r) => r.bench === bench);
    for (const r of ofBench) listed.push([r.bench + "\u0000" + r.station, r]);
    if (ofBench.length > 1) listed.push(["", total(bench, "all stations", ofBench)]);
  }
  if (benches.length > 1) listed.push(["", total("the line", "", [...rows.values()])]);
  for (const [key, r] of listed) {
    const started = r.done + r.failed;
    const d = times.get(key);
    const tr = el("tr", null, r.total ? "total" : "");
    if (!r.total) {
      tr.dataset.bench = r.bench;
      tr.dataset.station = r.station;
    }
    for (const v of [r.bench, r.station, started, r.done, r.failed,
                     started ? (100 * r.done / started).toFixed(1) + " %" : "",
                     d ? d.median_s.toFixed(2) : durations || r.total ? "" : "\u2026",
                     d ? d.p95_s.toFixed(2) : durations || r.total ? "" : "\u2026"])
      tr.append(el("td", v));
    body.append(tr);
  }
}

function bar(parts, most, title) {
  const b = el("div", null, "bar");
  b.title = title;
  for (const [value, className] of parts) {
    const part = el("div", null, className);
    part.style.height = (100 * value / most) + "%";
    b.append(part);
  }
  return b;
}

function showPerHour(hours) {
  const bars = document.getElementById("per-hour");
  bars.replaceChildren();
  const most = Math.max(1, ...hours.map((h) => h.done + h.failed));
  for (const h of hours)
    bars.append(bar([[h.done, "done"], [h.failed, "failed"]], most,
                    new Date(h.hour).toLocaleString() + ": " + h.done + " done, " + h.failed +
                    " failed"));
}

// A station whose resends climb has a cable or an adapter going bad.
function showResends(resends) {
  const root = document.getElementById("resends");
  root.replaceChildren();
  const most = Math.max(0.01, ...resends.map((r) => r.resends));
  const stations = new Map();
  for (const r of resends) {
    const key = r.bench + "\u0000" + r.station;
    if (!stations.has(key)) stations.set(key, { bench: r.bench, station: r.station, points: [] });
    stations.get(key).points.push(r);
  }
  for (const s of stations.values()) {
    const row = el("div", null, "resends-row");
    row.append(el("span", s.bench + " " + s.station, "resends-name"));
    const bars = el("div", null, "bars small");
    for (const p of s.points)
      bars.append(bar([[p.resends, "failed"]], most, new Date(p.since).toLocaleString() + ": " +
                      p.resends.toFixed(2) + " resends a device"));
    row.append(bars);
    root.append(row);
  }
}

function showFailures(failures) {
  const pareto = document.querySelector("#pareto tbody");
  pareto.replaceChildren();
  for (const f of failures) {
    const tr = el("tr");
    for (const v of [f.result, f.message, f.devices]) tr.append(el("td", v));
    pareto.append(tr);
  }
}

async function showDevices() {
  const q = new URLSearchParams(devicesQuery);
  q.set("page", devicesPage);
  let d;
  try { d = await getJson("/api/devices?" + q); } catch (e) { showProblem(e.message); return; }
  showProblem("");
  const exportQuery = new URLSearchParams(devicesQuery);
  document.getElementById("export").href = "/api/devices.csv?" + exportQuery;
  document.getElementById("devices-count").textContent =
    (d.more ? "more than " : "") + d.total + " devices";
  document.getElementById("page-no").textContent = "page " + (d.page + 1);
  const body = document.querySelector("#devices-table tbody");
  body.replaceChildren();
  for (const r of d.devices) {
    const tr = el("tr");
    tr.dataset.record = r.record_id;
    const started = el("td");
    const link = el("a", new Date(r.started).toLocaleString());
    link.href = "#device=" + encodeURIComponent(r.record_id);
    started.append(link);
    tr.append(started);
    for (const v of [r.bench, r.station, r.result, r.duration_s, r.resends]) tr.append(el("td", v));
    const image = el("td");
    const imageLink = el("a", r.image);
    imageLink.href = "#image=" + encodeURIComponent(r.image_sha256);
    imageLink.title = r.image_sha256;
    image.append(imageLink);
    tr.append(image);
    tr.append(el("td", Object.entries(r.fields).map(([k, v]) => k + " " + v).join(", ")));
    tr.append(el("td", r.message));
    body.append(tr);
  }
}

async function showDevice(id) {
  let d;
  try { d = await getJson("/api/device?" + new URLSearchParams({ id })); }
  catch (e) { showProblem(e.message); return; }
  const box = document.getElementById("device-detail");
  const list = document.getElementById("device-fields");
  list.replaceChildren();
  box.hidden = !d.device;
  if (!d.device) return;
  for (const [k, v] of Object.entries(d.device)) {
    list.append(el("dt", k));
    list.append(el("dd", typeof v === "object" && v !== null ? JSON.stringify(v) : v));
  }
}

function devicesWith(params) {
  devicesQuery = params;
  devicesPage = 0;
  show("devices");
  showDevices();
}

function fromHash() {
  const hash = new URLSearchParams(location.hash.slice(1));
  if (hash.has("device")) { show("devices"); showDevice(hash.get("device")); }
  if (hash.has("image")) {
    // Every device that got this image in the range the filter shows.
    const form = document.getElementById("filter-form");
    form.elements.image.value = hash.get("image");
    form.requestSubmit();
  }
}

document.addEventListener("DOMContentLoaded", () => {
  for (const tab of document.querySelectorAll("nav button"))
    tab.addEventListener("click", () => show(tab.dataset.view));
  for (const b of document.querySelectorAll("[data-range]"))
    b.addEventListener("click", () => {
      const [from, to] = rangeOf(b.dataset.range);
      document.getElementById("range-from").value = localInput(from);
      document.getElementById("range-to").value = localInput(to);
      showYield(from, to);
    });
  document.getElementById("range-form").addEventListener("submit", (e) => {
    e.preventDefault();
    showYield(new Date(document.getElementById("range-from").value),
              new Date(document.getElementById("range-to").value));
  });
  document.getElementById("filter-form").addEventListener("submit", (e) => {
    e.preventDefault();
    const params = new URLSearchParams();
    for (const input of e.target.elements) {
      if (!input.name || !input.value) continue;
      params.set(input.name, input.type === "datetime-local"
                                 ? new Date(input.value).toISOString() : input.value);
    }
    devicesWith(params);
  });
  document.getElementById("search-form").addEventListener("submit", (e) => {
    e.preventDefault();
    const text = document.getElementById("search").value.trim();
    if (text) devicesWith(new URLSearchParams({ q: text }));
  });
  document.getElementById("prev").addEventListener("click", () => {
    if (devicesPage > 0) { devicesPage--; showDevices(); }
  });
  document.getElementById("next").addEventListener("click", () => { devicesPage++; showDevices(); });
  window.addEventListener("hashchange", fromHash);
  show("now");
  follow();
  getJson("/api/line").then((line) => {
    shiftStarts = line.shifts;
    const [from, to] = rangeOf("shift");
    document.getElementById("range-from").value = localInput(from);
    document.getElementById("range-to").value = localInput(to);
  }).catch((e) => showProblem(e.message));
  fromHash();
});
