// The dashboard page: reads the documents usagemond publishes in /usr/www and plots them, one chart per
// monitor.
//
// A document is "<datalist>" with, per sample, a "<time>" element (milliseconds) followed by the
// sample's items. Traffic items are cumulative byte counters (means of them in the per-minute and
// per-hour documents); the page plots their rate, the difference between neighbouring samples divided
// by the time between them. The current-traffic document is the newest moment only ("<item
// name=...>" per interface); its chart shows each interface's rate now.
'use strict';

// Units a person reads: a quantity is scaled to the largest unit its values reach.
const BYTES = {base: 1000, units: ['B', 'kB', 'MB', 'GB', 'TB']};
const RATES = {base: 1000, units: ['B/s', 'kB/s', 'MB/s', 'GB/s', 'TB/s']};
// The memory monitor reports kB of /proc/meminfo (1024 bytes), scaled as free(1) scales them.
const MEMORY = {base: 1024, units: ['kB', 'MB', 'GB', 'TB']};

const CHARTS = [
  {id: 'cpu', title: 'CPU', doc: 'cpu_usage', unit: '%', pick: (n) => /^cpu_usage\d*$/.test(n),
   label: (n) => (n === 'cpu_usage' ? 'all' : 'core ' + n.slice(9))},
  {id: 'mem', title: 'Memory in use', doc: 'mem_usage', scale: MEMORY, pick: (n) => n === 'mem_usage',
   label: () => 'used'},
  {id: 'wan', title: 'WAN traffic', doc: 'wan_traffic', scale: RATES, rate: true,
   pick: (n) => /^wan\d+_txrx$/.test(n), label: (n) => 'WAN ' + n.slice(3, -5)},
  {id: 'lan', title: 'LAN traffic', doc: 'lan_traffic', scale: RATES, rate: true,
   pick: (n) => /^lan\d+_txrx$/.test(n), label: (n) => 'br' + (Number(n.slice(3, -5)) - 1)},
  {id: 'wifi24', title: 'Wi-Fi 2.4 GHz', doc: 'wifi_24g_traffic', scale: RATES, rate: true, skipZero: true,
   pick: (n) => n === 'wifi_24_txrx' || /^VAP\d_24_TxRx$/.test(n),
   label: (n) => (n === 'wifi_24_txrx' ? 'all' : 'VAP ' + n.slice(3, 4))},
  {id: 'wifi5', title: 'Wi-Fi 5 GHz', doc: 'wifi_5g_traffic', scale: RATES, rate: true, skipZero: true,
   pick: (n) => n === 'wifi_50_txrx' || /^VAP\d_50_TxRx$/.test(n),
   label: (n) => (n === 'wifi_50_txrx' ? 'all' : 'VAP ' + n.slice(3, 4))},
  {id: 'ap', title: 'Access point 0', doc: 'aptraffic', instance: '_0', scale: RATES, rate: true, skipZero: true,
   pick: (n) => /^VAP\d_(24|50)_TxRx$/.test(n),
   label: (n) => 'VAP ' + n.slice(3, 4) + (n.includes('_24_') ? ' 2.4 GHz' : ' 5 GHz')},
  {id: 'allap', title: 'All access points', doc: 'aptraffic_allap', instance: '', scale: RATES, rate: true,
   pick: (n) => /^ap_\d+_TxRx$/.test(n), label: (n) => 'AP ' + n.slice(3, -5)},
  {id: 'bond', title: 'Bond 0', doc: 'bond_traffic', secondsOnly: true, scale: RATES, rate: true,
   pick: (n) => /^(bond\d+|slave\d+)_txrx$/.test(n), label: (n) => n.slice(0, -5)},
  {id: 'current', title: 'Current traffic', doc: 'current_traffic', secondsOnly: true, current: true,
   scale: RATES},
  {id: 'sim', title: 'Cellular signal', doc: 'sim_strquality', unit: 'dBm, dB', skipZero: true,
   unitOf: (n) => (/_(RSSI|RSRP|RSCP)$/.test(n) ? 'dBm' : 'dB'),
   pick: (n) => /^sim\d+_(RSSI|RSRP|RSRQ|SINR|RSCP|EcIo)$/.test(n),
   label: (n) => 'SIM ' + n.slice(3, n.indexOf('_')) + ' ' + n.slice(n.indexOf('_') + 1)},
];
const COLOURS = ['#1f77b4', '#d62728', '#2ca02c', '#ff7f0e', '#9467bd', '#8c564b', '#e377c2', '#17becf',
                 '#bcbd22', '#7f7f7f', '#393b79', '#637939'];
const REFRESH_MS = {sec: 2000, min: 30000, hour: 300000};
const PERIOD = {sec: 'second', min: 'minute', hour: 'hour'};
const VIEW_MS = 30000;
const CURRENT_BARS = 8;  // a live-view request lasts 60 s; asked again well before it runs out
const WIDTH = 560, HEIGHT = 220, PAD = {left: 64, right: 12, top: 10, bottom: 28};

const params = new URLSearchParams(location.search);
const res = REFRESH_MS[params.get('res')] ? params.get('res') : 'sec';

// Samples of one document: [{t, values: Map(name -> number)}], oldest first; null for a document that
// is not XML or not a datalist.
function parseXml(text) {
  const xml = new DOMParser().parseFromString(text, 'application/xml');
  const root = xml.documentElement;
  if (!root || root.nodeName !== 'datalist' || xml.getElementsByTagName('parsererror').length) return null;
  return root;
}

function parseDocument(text) {
  const root = parseXml(text);
  if (root === null) return null;
  const samples = [];
  for (const el of root.children) {
    const v = Number(el.textContent.trim());
    if (el.nodeName === 'time') {
      samples.push({t: v, values: new Map()});
    } else if (samples.length && Number.isFinite(v)) {
      samples[samples.length - 1].values.set(el.nodeName, v);
    }
  }
  return samples;
}

// The current-traffic document: [{name, rate}] per interface (receive plus transmit rate), or null.
function parseCurrent(text) {
  const root = parseXml(text);
  if (root === null) return null;
  const items = new Map();
  for (const el of root.getElementsByTagName('item')) items.set(el.getAttribute('name'), el.textContent.trim());
  const out = [];
  for (let i = 0; items.has('device_' + i); ++i) {
    const rx = Number(items.get('rxrate_' + i)), tx = Number(items.get('txrate_' + i));
    out.push({name: items.get('device_' + i), rate: (Number.isFinite(rx) ? rx : 0) + (Number.isFinite(tx) ? tx : 0)});
  }
  return out;
}

// One line per picked item: [{name, label, points: [[t, y] or [t, null] for a gap]}].
function series(chart, samples) {
  const names = [];
  for (const s of samples)
    for (const n of s.values.keys())
      if (chart.pick(n) && !names.includes(n)) names.push(n);
  const out = [];
  for (const name of names) {
    const points = [];
    for (let i = 0; i < samples.length; ++i) {
      const s = samples[i];
      if (!s.values.has(name)) continue;
      if (!chart.rate) {
        points.push([s.t, s.values.get(name)]);
        continue;
      }
      if (i === 0 || !samples[i - 1].values.has(name)) continue;
      const dt = (s.t - samples[i - 1].t) / 1000, dv = s.values.get(name) - samples[i - 1].values.get(name);
      // A counter that went back (interface made anew) or a clock step gives a gap, not a spike.
      points.push([s.t, dt > 0 && dv >= 0 ? dv / dt : null]);
    }
    if (chart.skipZero && points.every((p) => p[1] === 0 || p[1] === null)) continue;
    if (points.length) out.push({name, label: chart.label(name), points});
  }
  return out;
}

// The unit of a chart for values up to `max`: {unit, div}.
function unitFor(chart, max) {
  if (!chart.scale) return {unit: chart.unit, div: 1};
  const {base, units} = chart.scale;
  let k = 0;
  while (k + 1 < units.length && Math.abs(max) >= base ** (k + 1)) ++k;
  return {unit: units[k], div: base ** k};
}

function number(v) {
  const a = Math.abs(v);
  if (Number.isInteger(v) && a < 1e5) return String(v);
  return a >= 100 ? v.toFixed(0) : a >= 10 ? v.toFixed(1) : v.toFixed(2);
}

// A value with its own unit, for the legend ("11.0 MB", "-75 dBm").
function withUnit(chart, name, v) {
  if (v === null) return '-';
  if (chart.unitOf) return number(v) + ' ' + chart.unitOf(name);
  const u = unitFor(chart, v);
  return number(v / u.div) + (u.unit ? ' ' + u.unit : '');
}

// Round steps for an axis of values from y0 to y1 (in the chart's unit): 1, 2 or 5 times a power of ten.
function niceStep(span, most) {
  const raw = span / most;
  const p = 10 ** Math.floor(Math.log10(raw));
  for (const m of [1, 2, 5, 10]) if (m * p >= raw) return m * p;
  return 10 * p;
}

// Time ticks on round moments, one label each: steps from a second to a day, at most six ticks.
const TIME_STEPS = [1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400]
                       .map((s) => s * 1000);
function timeTicks(t0, t1) {
  const step = TIME_STEPS.find((s) => (t1 - t0) / s <= 5) || 86400000 * Math.ceil((t1 - t0) / 86400000 / 5);
  const offset = new Date(t0).getTimezoneOffset() * 60000;  // round in local time, as labelled
  const ticks = [];
  for (let t = Math.ceil((t0 - offset) / step) * step + offset; t <= t1; t += step) ticks.push(t);
  return {ticks, step};
}

function formatTime(ms, step) {
  const d = new Date(ms);
  const two = (x) => String(x).padStart(2, '0');
  if (step >= 86400000) return `${two(d.getMonth() + 1)}-${two(d.getDate())}`;
  if (step >= 21600000) return `${two(d.getMonth() + 1)}-${two(d.getDate())} ${two(d.getHours())}h`;
  if (step >= 60000) return `${two(d.getHours())}:${two(d.getMinutes())}`;
  return `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
}

function newestText(ms) {
  return formatTime(ms, res === 'sec' ? 1000 : 60000);
}

// The ink of the lines, drawn apart first so that axes and labels do not count.
function inkOf(layer) {
  const px = layer.getContext('2d').getImageData(0, 0, WIDTH, HEIGHT).data;
  let ink = 0;
  for (let i = 3; i < px.length; i += 4) if (px[i]) ++ink;
  return ink;
}

function clear(canvas) {
  const ctx = canvas.getContext('2d');
  ctx.fillStyle = '#fff';
  ctx.fillRect(0, 0, WIDTH, HEIGHT);
  return ctx;
}

function layerCanvas() {
  const layer = document.createElement('canvas');
  layer.width = WIDTH;
  layer.height = HEIGHT;
  return layer;
}

// Horizontal grid lines and their labels for values 0..y1 (or y0..y1) in `u`; returns y().
function valueAxis(ctx, y0, y1, u) {
  const h = HEIGHT - PAD.top - PAD.bottom, w = WIDTH - PAD.left - PAD.right;
  const step = niceStep((y1 - y0) / u.div, 4) * u.div;
  const lo = Math.floor(y0 / step) * step, hi = Math.ceil(y1 / step) * step;
  const y = (v) => PAD.top + h - (v - lo) / (hi - lo) * h;
  ctx.strokeStyle = '#ccc';
  ctx.fillStyle = '#555';
  ctx.font = '11px sans-serif';
  ctx.lineWidth = 1;
  ctx.textAlign = 'right';
  for (let v = lo; v <= hi + step / 2; v += step) {
    ctx.beginPath();
    ctx.moveTo(PAD.left, Math.round(y(v)) + 0.5);
    ctx.lineTo(PAD.left + w, Math.round(y(v)) + 0.5);
    ctx.stroke();
    ctx.fillText(number(Math.round(v / u.div * 1e6) / 1e6), PAD.left - 6, y(v) + 4);
  }
  return y;
}

// Draws the lines; returns {ink, ticks (the time labels), unit}.
function draw(chart, canvas, lines) {
  const ctx = clear(canvas);
  const all = lines.flatMap((l) => l.points).filter((p) => p[1] !== null);
  if (!all.length) return {ink: 0, ticks: [], unit: unitFor(chart, 0).unit};
  let t0 = Math.min(...all.map((p) => p[0])), t1 = Math.max(...all.map((p) => p[0]));
  let y0 = Math.min(0, ...all.map((p) => p[1])), y1 = Math.max(0, ...all.map((p) => p[1]));
  if (t1 === t0) { t0 -= 1000; t1 += 1000; }
  if (y1 === y0) y1 = y0 + 1;
  const u = unitFor(chart, Math.max(Math.abs(y0), Math.abs(y1)));
  const w = WIDTH - PAD.left - PAD.right;
  const x = (t) => PAD.left + (t - t0) / (t1 - t0) * w;
  const y = valueAxis(ctx, y0, y1, u);

  const {ticks, step} = timeTicks(t0, t1);
  const labels = [];
  ctx.textAlign = 'center';
  for (const t of ticks) {
    const label = formatTime(t, step);
    labels.push(label);
    ctx.beginPath();
    ctx.moveTo(Math.round(x(t)) + 0.5, HEIGHT - PAD.bottom);
    ctx.lineTo(Math.round(x(t)) + 0.5, HEIGHT - PAD.bottom + 4);
    ctx.stroke();
    const half = ctx.measureText(label).width / 2;
    ctx.fillText(label, Math.min(Math.max(x(t), half), WIDTH - half), HEIGHT - 8);
  }

  const layer = layerCanvas();
  const lc = layer.getContext('2d');
  lc.lineWidth = 2;
  lines.forEach((line, k) => {
    lc.strokeStyle = lc.fillStyle = COLOURS[k % COLOURS.length];
    lc.beginPath();
    let pen = false;
    for (const [t, v] of line.points) {
      if (v === null) { pen = false; continue; }
      if (pen) lc.lineTo(x(t), y(v)); else lc.moveTo(x(t), y(v));
      pen = true;
      lc.fillRect(x(t) - 1.5, y(v) - 1.5, 3, 3);  // a lone sample still shows
    }
    lc.stroke();
  });
  const ink = inkOf(layer);
  ctx.drawImage(layer, 0, 0);
  return {ink, ticks: labels, unit: u.unit};
}

// The current traffic: one bar per interface, its rate now.
function drawBars(chart, canvas, bars) {
  const ctx = clear(canvas);
  if (!bars.length) return {ink: 0, ticks: [], unit: unitFor(chart, 0).unit};
  const max = Math.max(1, ...bars.map((b) => b.rate));
  const u = unitFor(chart, max);
  const y = valueAxis(ctx, 0, max, u);
  const w = WIDTH - PAD.left - PAD.right, slot = w / bars.length;
  const layer = layerCanvas();
  const lc = layer.getContext('2d');
  ctx.textAlign = 'center';
  bars.forEach((b, k) => {
    lc.fillStyle = COLOURS[k % COLOURS.length];
    const left = PAD.left + k * slot + slot * 0.15, top = y(b.rate), bottom = y(0);
    lc.fillRect(left, top, slot * 0.7, Math.max(bottom - top, b.rate > 0 ? 1 : 0));
    ctx.fillText(b.name, PAD.left + (k + 0.5) * slot, HEIGHT - 8);
  });
  const ink = inkOf(layer);
  ctx.drawImage(layer, 0, 0);
  return {ink, ticks: [], unit: u.unit};
}

function buildChart(chart) {
  const section = document.createElement('section');
  section.className = 'chart';
  section.id = 'chart-' + chart.id;
  section.dataset.state = 'loading';
  const h2 = document.createElement('h2');
  h2.textContent = chart.title;
  const canvas = document.createElement('canvas');
  canvas.width = WIDTH;
  canvas.height = HEIGHT;
  const legend = document.createElement('ul');
  legend.className = 'legend';
  const status = document.createElement('p');
  status.className = 'status';
  section.append(h2, canvas, legend, status);
  document.getElementById('charts').append(section);
  return {chart, section, h2, canvas, legend, status};
}

// `entries`: [{name, label, value}] for the legend and the data attributes tests read.
function show(view, state, drawn, entries, samples, note) {
  const {chart, section, h2, legend, status} = view;
  h2.textContent = drawn.unit ? `${chart.title} (${drawn.unit})` : chart.title;
  legend.replaceChildren();
  entries.forEach((e, k) => {
    const li = document.createElement('li');
    const sw = document.createElement('span');
    sw.className = 'swatch';
    sw.style.background = COLOURS[k % COLOURS.length];
    li.append(sw, `${e.label}: ${withUnit(chart, e.name, e.value)}`);
    legend.append(li);
  });
  section.dataset.state = state;
  section.dataset.samples = String(samples);
  section.dataset.series = entries.map((e) => e.name).join(',');
  section.dataset.last =
      entries.map((e) => `${e.name}=${e.value === null ? '' : Math.round(e.value * 1000) / 1000}`).join(';');
  section.dataset.ink = String(drawn.ink);
  section.dataset.ticks = drawn.ticks.join(',');
  section.dataset.unit = drawn.unit || '';
  status.textContent = note;
}

function nothing(view, state, note) {
  show(view, state, draw(view.chart, view.canvas, []), [], 0, note);
}

function fileOf(chart) {
  const r = chart.secondsOnly ? 'sec' : res;
  return `${chart.doc}_${r}${chart.instance === undefined ? '_0' : chart.instance}.xml`;
}

async function refresh(view) {
  const chart = view.chart;
  const file = fileOf(chart);
  let response;
  try {
    response = await fetch(file, {cache: 'no-store'});
  } catch (e) {
    nothing(view, 'error', `${file}: ${e.message}`);
    return;
  }
  if (!response.ok) {
    nothing(view, 'missing', `${file}: not published (is the monitor on?)`);
    return;
  }
  const text = await response.text();
  if (chart.current) {
    const bars = parseCurrent(text);
    if (bars === null) return nothing(view, 'error', `${file}: not a dashboard document`);
    if (!bars.length) return nothing(view, 'empty', `${file}: no interfaces yet`);
    // The busiest interfaces with traffic now, so that a router's fifty links leave readable bars.
    const busy = bars.filter((b) => b.rate > 0).sort((a, b) => b.rate - a.rate).slice(0, CURRENT_BARS);
    const entries = busy.map((b) => ({name: b.name, label: b.name, value: b.rate}));
    const idle = bars.length - busy.length;
    show(view, busy.length ? 'ok' : 'empty', drawBars(chart, view.canvas, busy), entries, 1,
         `${bars.length} interface${bars.length === 1 ? '' : 's'} now` +
             (idle ? `, the ${busy.length} busiest shown` : '') + ' (receive + transmit)');
    return;
  }
  const samples = parseDocument(text);
  if (samples === null) return nothing(view, 'error', `${file}: not a dashboard document`);
  const lines = series(chart, samples);
  const state = lines.some((l) => l.points.some((p) => p[1] !== null)) ? 'ok' : 'empty';
  const entries = lines.map((l) => ({name: l.name, label: l.label, value: l.points[l.points.length - 1][1]}));
  const n = samples.length;
  const period = PERIOD[chart.secondsOnly ? 'sec' : res];
  show(view, state, draw(chart, view.canvas, lines), entries, n,
       state === 'ok' ? `${n} sample${n === 1 ? '' : 's'}, one a ${period}, newest ${newestText(samples[n - 1].t)}`
                      : `${file}: no samples yet`);
}

async function askLiveView() {
  for (const c of CHARTS) {
    // Hourly documents are written whether or not someone looks; the others only while asked for.
    if (res === 'hour' && !c.secondsOnly) continue;
    try {
      await fetch('cgi-bin/view?' + c.doc, {cache: 'no-store'});
    } catch (e) {
      // The page still shows what is published; the next request may get through.
    }
  }
}

function main() {
  const select = document.getElementById('res');
  select.value = res;
  select.addEventListener('change', () => {
    location.search = '?res=' + encodeURIComponent(select.value);
  });
  const views = CHARTS.map(buildChart);
  const tick = async () => {
    await Promise.all(views.map(refresh));
    document.getElementById('updated').textContent = 'updated ' + formatTime(Date.now(), 1000);
    document.body.dataset.refreshed = String(Number(document.body.dataset.refreshed || 0) + 1);
  };
  askLiveView();
  setInterval(askLiveView, VIEW_MS);
  tick();
  setInterval(tick, REFRESH_MS[res]);
}

main();
