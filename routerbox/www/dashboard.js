// The dashboard page: reads the documents usagemond publishes in /usr/www and plots them.
//
// A document is "<datalist>" with, per sample, a "<time>" element (milliseconds) followed by the
// sample's items. Traffic items are cumulative byte counters (means of them in the per-minute and
// per-hour documents); the page plots their rate, the difference between neighbouring samples divided
// by the time between them.
'use strict';

const CHARTS = [
  {id: 'cpu', title: 'CPU', doc: 'cpu_usage', unit: '%', pick: (n) => /^cpu_usage\d*$/.test(n),
   label: (n) => (n === 'cpu_usage' ? 'all' : 'core ' + n.slice(9))},
  {id: 'mem', title: 'Memory in use', doc: 'mem_usage', unit: 'kB', pick: (n) => n === 'mem_usage',
   label: () => 'used'},
  {id: 'wan', title: 'WAN traffic', doc: 'wan_traffic', unit: 'B/s', rate: true,
   pick: (n) => /^wan\d+_txrx$/.test(n), label: (n) => 'WAN ' + n.slice(3, -5)},
  {id: 'lan', title: 'LAN traffic', doc: 'lan_traffic', unit: 'B/s', rate: true,
   pick: (n) => /^lan\d+_txrx$/.test(n), label: (n) => 'br' + (Number(n.slice(3, -5)) - 1)},
  {id: 'sim', title: 'Cellular signal', doc: 'sim_strquality', unit: 'dBm / dB', skipZero: true,
   pick: (n) => /^sim\d+_(RSSI|RSRP|RSRQ|SINR|RSCP|EcIo)$/.test(n),
   label: (n) => 'SIM ' + n.slice(3, n.indexOf('_')) + ' ' + n.slice(n.indexOf('_') + 1)},
];
const COLOURS = ['#1f77b4', '#d62728', '#2ca02c', '#ff7f0e', '#9467bd', '#8c564b', '#e377c2', '#17becf',
                 '#bcbd22', '#7f7f7f', '#393b79', '#637939'];
const REFRESH_MS = {sec: 2000, min: 30000, hour: 300000};
const VIEW_MS = 30000;  // a live-view request lasts 60 s; asked again well before it runs out
const WIDTH = 560, HEIGHT = 220, PAD = {left: 64, right: 12, top: 10, bottom: 28};

const params = new URLSearchParams(location.search);
const res = REFRESH_MS[params.get('res')] ? params.get('res') : 'sec';

// Samples of one document: [{t, values: Map(name -> number)}], oldest first; null for a document that
// is not XML or not a datalist.
function parseDocument(text) {
  const xml = new DOMParser().parseFromString(text, 'application/xml');
  const root = xml.documentElement;
  if (!root || root.nodeName !== 'datalist' || xml.getElementsByTagName('parsererror').length) return null;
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
    if (chart.skipZero && points.every((p) => p[1] === 0)) continue;
    if (points.length) out.push({name, label: chart.label(name), points});
  }
  return out;
}

function formatValue(v) {
  if (v === null) return '-';
  const a = Math.abs(v);
  if (a >= 1e9) return (v / 1e9).toFixed(2) + 'G';
  if (a >= 1e6) return (v / 1e6).toFixed(2) + 'M';
  if (a >= 1e4) return (v / 1e3).toFixed(1) + 'k';
  return Number.isInteger(v) ? String(v) : v.toFixed(1);
}

function formatTime(ms) {
  const d = new Date(ms);
  const two = (x) => String(x).padStart(2, '0');
  return res === 'hour' ? `${two(d.getMonth() + 1)}-${two(d.getDate())} ${two(d.getHours())}h`
                        : `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
}

// Draws the lines and returns how many pixels they cover (drawn apart first, so that axes and labels
// do not count).
function draw(canvas, lines) {
  const ctx = canvas.getContext('2d');
  ctx.fillStyle = '#fff';
  ctx.fillRect(0, 0, WIDTH, HEIGHT);
  const all = lines.flatMap((l) => l.points).filter((p) => p[1] !== null);
  if (!all.length) return 0;
  let t0 = Math.min(...all.map((p) => p[0])), t1 = Math.max(...all.map((p) => p[0]));
  let y0 = Math.min(0, ...all.map((p) => p[1])), y1 = Math.max(...all.map((p) => p[1]));
  if (t1 === t0) { t0 -= 1000; t1 += 1000; }
  if (y1 === y0) y1 = y0 + 1;
  const w = WIDTH - PAD.left - PAD.right, h = HEIGHT - PAD.top - PAD.bottom;
  const x = (t) => PAD.left + (t - t0) / (t1 - t0) * w;
  const y = (v) => PAD.top + h - (v - y0) / (y1 - y0) * h;

  ctx.strokeStyle = '#ccc';
  ctx.fillStyle = '#555';
  ctx.font = '11px sans-serif';
  ctx.lineWidth = 1;
  for (let i = 0; i <= 4; ++i) {
    const v = y0 + (y1 - y0) * i / 4;
    ctx.beginPath();
    ctx.moveTo(PAD.left, y(v) + 0.5);
    ctx.lineTo(PAD.left + w, y(v) + 0.5);
    ctx.stroke();
    ctx.textAlign = 'right';
    ctx.fillText(formatValue(v), PAD.left - 6, y(v) + 4);
  }
  for (let i = 0; i <= 3; ++i) {
    const t = t0 + (t1 - t0) * i / 3;
    ctx.textAlign = i === 0 ? 'left' : i === 3 ? 'right' : 'center';  // the outer labels stay inside
    ctx.fillText(formatTime(t), x(t), HEIGHT - 8);
  }

  const layer = document.createElement('canvas');
  layer.width = WIDTH;
  layer.height = HEIGHT;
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
  const px = lc.getImageData(0, 0, WIDTH, HEIGHT).data;
  let ink = 0;
  for (let i = 3; i < px.length; i += 4) if (px[i]) ++ink;
  ctx.drawImage(layer, 0, 0);
  return ink;
}

function buildChart(chart) {
  const section = document.createElement('section');
  section.className = 'chart';
  section.id = 'chart-' + chart.id;
  section.dataset.state = 'loading';
  const h2 = document.createElement('h2');
  h2.textContent = `${chart.title} (${chart.unit})`;
  const canvas = document.createElement('canvas');
  canvas.width = WIDTH;
  canvas.height = HEIGHT;
  const legend = document.createElement('ul');
  legend.className = 'legend';
  const status = document.createElement('p');
  status.className = 'status';
  section.append(h2, canvas, legend, status);
  document.getElementById('charts').append(section);
  return {chart, section, canvas, legend, status};
}

function show(view, state, lines, samples, note) {
  const {section, canvas, legend, status} = view;
  const ink = draw(canvas, lines);
  legend.replaceChildren();
  const last = [];
  lines.forEach((line, k) => {
    const li = document.createElement('li');
    const sw = document.createElement('span');
    sw.className = 'swatch';
    sw.style.background = COLOURS[k % COLOURS.length];
    const final = line.points[line.points.length - 1][1];
    li.append(sw, `${line.label}: ${formatValue(final)}`);
    legend.append(li);
    last.push(`${line.name}=${final === null ? '' : Math.round(final * 1000) / 1000}`);
  });
  section.dataset.state = state;
  section.dataset.samples = String(samples);
  section.dataset.series = lines.map((l) => l.name).join(',');
  section.dataset.last = last.join(';');
  section.dataset.ink = String(ink);
  status.textContent = note;
}

async function refresh(view) {
  const file = `${view.chart.doc}_${res}_0.xml`;
  let response;
  try {
    response = await fetch(file, {cache: 'no-store'});
  } catch (e) {
    show(view, 'error', [], 0, `${file}: ${e.message}`);
    return;
  }
  if (!response.ok) {
    show(view, 'missing', [], 0, `${file}: not published (is the monitor on?)`);
    return;
  }
  const samples = parseDocument(await response.text());
  if (samples === null) {
    show(view, 'error', [], 0, `${file}: not a dashboard document`);
    return;
  }
  const lines = series(view.chart, samples);
  const state = lines.some((l) => l.points.some((p) => p[1] !== null)) ? 'ok' : 'empty';
  show(view, state, lines, samples.length,
       state === 'ok' ? `${samples.length} samples, newest ${formatTime(samples[samples.length - 1].t)}`
                      : `${file}: no samples yet`);
}

async function askLiveView() {
  if (res === 'hour') return;  // hourly documents are written whether or not someone looks
  for (const c of CHARTS) {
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
    document.getElementById('updated').textContent = 'updated ' + formatTime(Date.now());
    document.body.dataset.refreshed = String(Number(document.body.dataset.refreshed || 0) + 1);
  };
  askLiveView();
  setInterval(askLiveView, VIEW_MS);
  tick();
  setInterval(tick, REFRESH_MS[res]);
}

main();
