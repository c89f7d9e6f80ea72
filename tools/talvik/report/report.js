"use strict";
(function () {
  var ROW = 132;
  // The column heads stick below the controls, however many lines those wrap to.
  function placeHead() { $("head").style.top = $("controls").offsetHeight + "px"; }
  var STATUSES = ["segmented", "no hand found", "failed", "unreadable"];
  var CLASS = { "segmented": "segmented", "no hand found": "nohand", "failed": "failed", "unreadable": "unreadable" };
  var $ = function (id) { return document.getElementById(id); };

  var data;
  try { data = JSON.parse($("talvik-data").textContent); } catch (e) { data = null; }
  if (!data || !Array.isArray(data.images)) {
    $("subtitle").textContent = "This page holds no batch: it is the template the talvik tool fills.";
    window.talvikReport = { ready: true, total: 0, error: "no data" };
    return;
  }

  function text(v) { return v === null || v === undefined ? "" : String(v); }
  function esc(s) {
    return text(s).replace(/[&<>"']/g, function (c) { return "&#" + c.charCodeAt(0) + ";"; });
  }
  // Every link is one of the page's own files, relative to it: a path of
  // plain segments below the page's folder, each percent-encoded on its own
  // (so that '#', '?', '%' and ':' stay part of the name) behind "./", so that
  // no name can form a scheme (javascript:, data:, ...) or leave the folder.
  // Anything else (absolute, "..", empty segments) gets no link.
  function href(path) {
    if (typeof path !== "string" || path === "") return "";
    var parts = path.split("/");
    var out = [];
    for (var i = 0; i < parts.length; i++) {
      var p = parts[i];
      if (p === "" || p === "." || p === "..") return "";
      try { out.push(encodeURIComponent(p)); } catch (e) { return ""; }
    }
    return "./" + out.join("/");
  }
  // The same from a path's exact bytes in hex (a name that is not UTF-8,
  // whose string holds U+FFFD in their place): each byte that
  // encodeURIComponent would encode, percent-encoded.
  function hrefBytes(hex) {
    if (typeof hex !== "string" || hex === "" || !/^(?:[0-9a-fA-F]{2})+$/.test(hex)) return "";
    var segments = [], segment = "", raw = "";
    for (var i = 0; i <= hex.length; i += 2) {
      var b = i < hex.length ? parseInt(hex.substr(i, 2), 16) : 0x2F;
      if (b === 0x2F) {
        if (raw === "" || raw === "." || raw === "..") return "";
        segments.push(segment);
        segment = raw = "";
        continue;
      }
      var c = String.fromCharCode(b);
      raw += b < 0x80 ? c : "\u0080";
      segment += /[A-Za-z0-9\-_.!~*'()]/.test(c) && b < 0x80 ? c : "%" + (b < 16 ? "0" : "") + b.toString(16).toUpperCase();
    }
    return "./" + segments.join("/");
  }
  function link(item, name) {
    return (item[name + "Bytes"] !== undefined ? hrefBytes(item[name + "Bytes"]) : href(item[name])) || null;
  }

  // The status words of the tool's JSON; a status code, as older records
  // held it, is read as one of them.
  function statusOf(r) {
    var s = r.status;
    if (typeof s === "string") {
      if (s === "error") return "unreadable";
      return STATUSES.indexOf(s) >= 0 ? s : "failed";
    }
    if (s === null || s === undefined) return "unreadable";
    if (s !== 0 || r.error) return "failed";
    return r.hand ? "segmented" : "no hand found";
  }
  function normalise(item, index) {
    var r = item.record || {};
    var status = statusOf(r);
    // One record shape, the tool's JSON object; the Python package writes
    // its batch records in it too.
    var codes = Array.isArray(r.fingers) ? r.fingers.map(function (f) { return f.code; }) : [];
    var q = r.quality && typeof r.quality === "object" ? r.quality : null;
    var reasons = q && Array.isArray(q.reasons) ? q.reasons.filter(function (x) { return x && x.id; }) : [];
    var ms = typeof r.timeMs === "number" ? r.timeMs : null;
    var file = r.file !== null && r.file !== undefined ? String(r.file) : "image " + (r.index !== undefined ? r.index : index);
    // The records of one transaction share its file: the record tells them
    // apart.
    var rec = r.record && typeof r.record === "object" ? r.record : null;
    if (rec && typeof rec.index === "number") {
      file += " record " + rec.index + (typeof rec.position === "number" ? " (position " + rec.position + ")" : "");
    }
    var message = text(r.error || r.message || status);
    return {
      index: index, file: file, lower: file.toLowerCase(), status: status, message: message,
      hand: r.hand || null, handCode: r.handCode !== undefined ? r.handCode : null,
      codes: codes, score: q && typeof q.score === "number" ? q.score : null,
      review: !!(q && q.review === true), reasons: reasons, ms: ms,
      thumb: link(item, "thumbnail"), overlay: link(item, "overlay"), palm: link(item, "palm"),
      conversion: r.conversion || null
    };
  }
  var entries = data.images.map(normalise);
  // What the decisions (review.js) hang on the list and the viewer.
  var hooks = {};

  // Summary, reasons and histogram: computed once.
  var counts = { "segmented": 0, "no hand found": 0, "failed": 0, "unreadable": 0 };
  var review = 0, right = 0, left = 0, scored = 0, totalMs = 0, timed = 0;
  var reasonCount = {}, reasonText = {};
  var bins = new Array(10).fill(0);
  entries.forEach(function (e) {
    counts[e.status]++;
    if (e.review) review++;
    if (e.hand === "right") right++; else if (e.hand === "left") left++;
    if (e.score !== null) { scored++; bins[Math.min(9, Math.max(0, Math.floor(e.score / 10)))]++; }
    if (e.ms !== null) { totalMs += e.ms; timed++; }
    e.reasons.forEach(function (x) {
      reasonCount[x.id] = (reasonCount[x.id] || 0) + 1;
      if (!reasonText[x.id]) reasonText[x.id] = text(x.message || x.id);
    });
  });

  document.title = (data.title || "Talvik batch review") + " (" + entries.length + " images)";
  $("title").textContent = data.title || "Talvik batch review";
  var sub = [entries.length + " images"];
  if (data.folder) sub.push("in " + data.folder);
  if (data.created) sub.push("made " + data.created);
  if (data.source) sub.push("by " + data.source);
  $("subtitle").textContent = sub.join(", ");

  function card(cls, value, label, action) {
    return (action ? '<button type="button" class="card ' + cls + '" data-action="' + action + '">' : '<div class="card ' + cls + '">') +
      "<b>" + esc(value) + "</b><span>" + esc(label) + "</span>" + (action ? "</button>" : "</div>");
  }
  var perSecond = data.seconds > 0 ? (entries.length / data.seconds) : null;
  var html = card("", entries.length, "images", "all");
  STATUSES.forEach(function (s) { html += card(CLASS[s], counts[s], s, "status:" + s); });
  html += card("review", scored ? review : "\u2014", scored ? "need review" : "need review (no scores)", scored ? "review" : "");
  html += card("", right + " / " + left, "right / left hands");
  html += card("", perSecond !== null ? perSecond.toFixed(perSecond < 10 ? 2 : 1) : "\u2014",
    perSecond !== null ? "images per second" : "images per second (no wall time)");
  html += card("", timed ? (totalMs / timed).toFixed(1) + " ms" : "\u2014", "mean segmentation time");
  html += '<div id="histogram" aria-label="Quality scores"></div>';
  $("summary").innerHTML = html;

  function drawHistogram() {
    var h = $("histogram");
    if (!scored) { h.innerHTML = '<span class="sub">Quality scores: none in this batch</span>'; return; }
    var max = Math.max.apply(null, bins), W = 26, H = 60;
    var svg = '<svg width="' + (W * 10 + 4) + '" height="' + (H + 30) + '" role="img"><title>Quality score histogram</title>';
    bins.forEach(function (n, i) {
      var bh = max ? Math.round(H * n / max) : 0, x = 2 + i * W;
      var hue = Math.round(i * 12);
      svg += '<rect class="bar' + (state.score === String(i * 10) ? " on" : "") + '" data-bin="' + (i * 10) + '" x="' + (x + 1) + '" y="' + (14 + H - bh) +
        '" width="' + (W - 3) + '" height="' + Math.max(bh, 1) + '" fill="hsl(' + hue + ',65%,48%)"><title>' +
        (i * 10) + "\u2013" + (i === 9 ? 100 : i * 10 + 9) + ": " + n + " images</title></rect>";
      svg += '<text x="' + (x + W / 2) + '" y="' + (10 + H - bh) + '" text-anchor="middle">' + (n || "") + "</text>";
      svg += '<text x="' + (x + W / 2) + '" y="' + (H + 26) + '" text-anchor="middle">' + (i * 10) + "</text>";
    });
    h.innerHTML = '<span class="sub">Quality score (click a bar to filter)</span>' + svg + "</svg>";
  }

  var reasonSelect = $("reason");
  Object.keys(reasonCount).sort().forEach(function (id) {
    var o = document.createElement("option");
    o.value = id;
    o.textContent = reasonText[id] + " (" + reasonCount[id] + ")";
    reasonSelect.appendChild(o);
  });

  // The view: filters and order, kept in the address's fragment.
  var state = { q: "", status: "", review: "", reason: "", score: "", sort: "attention", dir: "asc" };
  var KEYS = Object.keys(state);
  function readHash() {
    var s = { q: "", status: "", review: "", reason: "", score: "", sort: "attention", dir: "asc" };
    location.hash.replace(/^#/, "").split("&").forEach(function (pair) {
      if (!pair) return;
      // A pair the page did not write ("q=50%", typed by hand) is passed
      // over: decoding it would throw and leave the page empty.
      var k, v;
      try {
        k = decodeURIComponent(pair.split("=")[0]);
        v = decodeURIComponent((pair.split("=")[1] || "").replace(/\+/g, " "));
      } catch (e) { return; }
      if (KEYS.indexOf(k) >= 0) s[k] = v;
    });
    if (["attention", "file", "status", "hand", "codes", "quality", "reasons", "time"].indexOf(s.sort) < 0) s.sort = "attention";
    if (s.dir !== "desc") s.dir = "asc";
    return s;
  }
  function writeHash() {
    var parts = [];
    KEYS.forEach(function (k) {
      var d = k === "sort" ? "attention" : k === "dir" ? "asc" : "";
      if (state[k] !== d) parts.push(k + "=" + encodeURIComponent(state[k]));
    });
    var h = parts.length ? "#" + parts.join("&") : " ";
    try { history.replaceState(null, "", h === " " ? location.pathname + location.search : h); } catch (e) { /* some browsers refuse on file:// */ }
  }

  var STATUS_RANK = { "unreadable": 0, "failed": 1, "no hand found": 2, "segmented": 3 };
  function cmp(a, b) { return a < b ? -1 : a > b ? 1 : 0; }
  // Numbers in names in their numeric order: scan-9 before scan-10.
  var collator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });
  function byFile(a, b) { return collator.compare(a.file, b.file) || cmp(a.lower, b.lower) || a.index - b.index; }
  // Missing values go last whichever way the column is sorted.
  function nullLast(va, vb, dir) {
    if (va === null && vb === null) return 0;
    if (va === null) return 1;
    if (vb === null) return -1;
    return dir * cmp(va, vb);
  }
  function attention(e) { return e.review ? 0 : (e.status === "failed" || e.status === "unreadable") ? 1 : e.status === "no hand found" ? 2 : 3; }
  function comparator(sort, dir) {
    var d = dir === "desc" ? -1 : 1;
    switch (sort) {
      case "file": return function (a, b) { return d * byFile(a, b); };
      case "status": return function (a, b) { return d * (STATUS_RANK[a.status] - STATUS_RANK[b.status]) || byFile(a, b); };
      case "hand": return function (a, b) { return nullLast(a.hand, b.hand, d) || byFile(a, b); };
      case "codes": return function (a, b) { return nullLast(a.codes.length ? a.codes.join(",") : null, b.codes.length ? b.codes.join(",") : null, d) || byFile(a, b); };
      case "quality": return function (a, b) { return nullLast(a.score, b.score, d) || byFile(a, b); };
      case "reasons": return function (a, b) { return d * (b.reasons.length - a.reasons.length) || byFile(a, b); };
      case "time": return function (a, b) { return nullLast(a.ms, b.ms, d) || byFile(a, b); };
      default: return function (a, b) {
        return d * (attention(a) - attention(b)) || nullLast(a.score, b.score, 1) || byFile(a, b);
      };
    }
  }

  var view = [];
  var selected = -1;
  function applyView() {
    var q = state.q.toLowerCase(), lo = state.score === "" ? -1 : Number(state.score), hi = lo >= 90 ? 101 : lo + 10;
    view = entries.filter(function (e) {
      if (q && e.lower.indexOf(q) < 0) return false;
      if (state.status && e.status !== state.status) return false;
      if (state.review === "yes" && !e.review) return false;
      if (state.review === "no" && e.review) return false;
      if (state.review === "undecided" && hooks.decided && hooks.decided(e)) return false;
      if (state.reason && !e.reasons.some(function (x) { return x.id === state.reason; })) return false;
      if (lo >= 0 && (e.score === null || e.score < lo || e.score >= hi)) return false;
      return true;
    });
    view.sort(comparator(state.sort, state.dir));
    selected = view.length ? Math.min(Math.max(selected, 0), view.length - 1) : -1;
    $("count").textContent = view.length === entries.length ? entries.length + " images" : view.length + " of " + entries.length + " images";
    $("list").style.height = view.length * ROW + "px";
    $("empty").style.display = view.length ? "none" : "block";
    ["search", "status", "review", "reason", "sort"].forEach(function (id) {
      var k = id === "search" ? "q" : id;
      if ($(id).value !== state[k]) $(id).value = state[k];
    });
    document.querySelectorAll("#head button").forEach(function (b) {
      var on = b.getAttribute("data-sort") === state.sort;
      b.classList.toggle("on", on);
      b.classList.toggle("desc", on && state.dir === "desc");
    });
    drawHistogram();
    rows.forEach(function (r) { r.index = -1; });
    draw();
  }
  function set(change) {
    Object.keys(change).forEach(function (k) { state[k] = String(change[k]); });
    writeHash();
    applyView();
  }

  // Only the rows in sight (and a few around) exist; they are reused as the
  // list scrolls, so ten thousand images cost no more than a screenful.
  var list = $("list"), rows = [];
  function rowHtml(e, pos) {
    var cls = CLASS[e.status];
    var link = e.overlay || e.palm;
    var thumb = e.thumb ? '<img loading="lazy" decoding="async" alt="" src="' + esc(e.thumb) + '">'
      : '<i>' + (e.status === "unreadable" ? "unreadable file" : "no thumbnail") + "</i>";
    var links = [];
    if (e.overlay) links.push('<a href="' + esc(e.overlay) + '">overlay</a>');
    if (e.palm) links.push('<a href="' + esc(e.palm) + '">palm</a>');
    var hand = e.hand ? esc(e.hand) + (e.handCode !== null && e.handCode !== undefined ? " (" + esc(e.handCode) + ")" : "") : '<span class="none">no hand</span>';
    var quality = e.score === null ? '<span class="none">no score</span>' :
      '<span class="score">' + esc(e.score) + "</span>" + (e.review ? ' <span class="badge review">review</span>' : "");
    var reasons = e.reasons.length ? '<ul class="reasons">' + e.reasons.slice(0, 4).map(function (x) {
      return '<li title="' + esc((x.message || x.id) + " (" + x.id + ")") + '">' + esc(x.message || x.id) + "</li>";
    }).join("") + (e.reasons.length > 4 ? "<li>and " + (e.reasons.length - 4) + " more</li>" : "") + "</ul>" : "";
    return '<div class="thumb" data-open="1">' + thumb + "</div>" +
      '<div class="file"><div class="name" title="' + esc(e.file) + '">' +
        (link ? '<a href="' + esc(link) + '">' + esc(e.file) + "</a>" : "<b>" + esc(e.file) + "</b>") + "</div>" +
      '<div class="links">' + links.join("") + "</div>" +
      '<div class="msg" title="' + esc(e.message) + (e.conversion ? " \u00b7 " + esc(e.conversion) : "") + '">' +
        esc(e.message) + (e.conversion ? " &middot; " + esc(e.conversion) : "") + "</div>" +
      (hooks.row ? hooks.row(e) : "") + "</div>" +
      '<div><span class="badge ' + cls + '">' + esc(e.status) + "</span></div>" +
      '<div>' + hand + '<div class="codes">' + (e.codes.length ? "fingers " + esc(e.codes.join(", ")) : '<span class="none">no fingers</span>') + "</div></div>" +
      "<div>" + quality + reasons + "</div>" +
      '<div class="time">' + (e.ms === null ? '<span class="none">\u2014</span>' : esc(e.ms.toFixed(1)) + " ms") + "</div>";
  }
  function draw() {
    var top = list.getBoundingClientRect().top + window.scrollY;
    var first = Math.max(0, Math.floor((window.scrollY - top) / ROW) - 4);
    var last = Math.min(view.length, Math.ceil((window.scrollY + window.innerHeight - top) / ROW) + 4);
    var need = Math.max(0, last - first);
    while (rows.length < need) {
      var el = document.createElement("div");
      el.className = "row";
      el.setAttribute("role", "listitem");
      list.appendChild(el);
      rows.push({ el: el, index: -1 });
    }
    var used = {};
    rows.forEach(function (r) { if (r.index >= first && r.index < last) used[r.index] = r; });
    var free = rows.filter(function (r) { return !(r.index >= first && r.index < last); });
    for (var i = first; i < last; i++) {
      var r = used[i];
      if (!r) {
        r = free.pop();
        r.index = i;
        r.el.innerHTML = rowHtml(view[i], i);
        r.el.setAttribute("data-file", view[i].file);
        r.el.style.top = i * ROW + "px";
        r.el.style.display = "";
      }
      r.el.classList.toggle("sel", i === selected);
      r.el.setAttribute("data-pos", i);
    }
    free.forEach(function (r) { r.index = -1; r.el.style.display = "none"; r.el.innerHTML = ""; });
  }
  var pending = false;
  window.addEventListener("scroll", function () {
    if (pending) return;
    pending = true;
    requestAnimationFrame(function () { pending = false; draw(); });
  }, { passive: true });
  window.addEventListener("resize", function () { placeHead(); draw(); });

  function select(pos, scroll) {
    if (!view.length) return;
    selected = Math.max(0, Math.min(view.length - 1, pos));
    if (scroll) {
      var top = list.getBoundingClientRect().top + window.scrollY + selected * ROW;
      var header = $("controls").offsetHeight + $("head").offsetHeight;
      if (top < window.scrollY + header) window.scrollTo(0, top - header);
      else if (top + ROW > window.scrollY + window.innerHeight) window.scrollTo(0, top + ROW - window.innerHeight);
    }
    draw();
    if ($("viewer").classList.contains("open")) openViewer();
  }

  function openViewer() {
    var e = view[selected];
    if (!e) return;
    var v = $("viewer");
    $("vfile").textContent = e.file;
    $("vstatus").textContent = e.status + (e.hand ? ", " + e.hand + " hand" : "") + (e.codes.length ? ", fingers " + e.codes.join(", ") : "") +
      (e.score !== null ? ", quality " + e.score + (e.review ? " (review)" : "") : "");
    var big = e.overlay || e.thumb;
    $("voverlay").style.display = big ? "" : "none";
    if (big) $("voverlay").src = big;
    $("vpalm").style.display = e.palm ? "" : "none";
    if (e.palm) $("vpalm").src = e.palm;
    v.classList.add("open");
    if (hooks.viewer) hooks.viewer(e);
  }
  function closeViewer() { $("viewer").classList.remove("open"); }

  list.addEventListener("click", function (ev) {
    var row = ev.target.closest(".row");
    if (!row) return;
    select(Number(row.getAttribute("data-pos")), false);
    if (ev.target.closest("[data-open]")) openViewer();
  });
  $("vclose").addEventListener("click", closeViewer);
  $("viewer").addEventListener("click", function (ev) { if (ev.target === $("viewer")) closeViewer(); });
  $("summary").addEventListener("click", function (ev) {
    var bar = ev.target.closest("rect.bar");
    if (bar) { var b = bar.getAttribute("data-bin"); set({ score: state.score === b ? "" : b }); return; }
    var c = ev.target.closest("[data-action]");
    if (!c) return;
    var a = c.getAttribute("data-action");
    if (a === "all") set({ status: "", review: "", reason: "", score: "", q: "" });
    else if (a === "review") set({ review: state.review === "yes" ? "" : "yes" });
    else if (a.indexOf("status:") === 0) { var s = a.slice(7); set({ status: state.status === s ? "" : s }); }
  });
  var searchTimer = 0;
  $("search").addEventListener("input", function () {
    clearTimeout(searchTimer);
    var v = this.value;
    searchTimer = setTimeout(function () { set({ q: v }); }, entries.length > 3000 ? 150 : 0);
  });
  ["status", "review", "reason", "sort"].forEach(function (id) {
    $(id).addEventListener("change", function () { var c = {}; c[id] = this.value; set(c); });
  });
  $("dir").addEventListener("click", function () { set({ dir: state.dir === "asc" ? "desc" : "asc" }); });
  $("clear").addEventListener("click", function () { set({ q: "", status: "", review: "", reason: "", score: "" }); });
  document.querySelectorAll("#head button").forEach(function (b) {
    b.addEventListener("click", function () {
      var s = b.getAttribute("data-sort");
      set(state.sort === s ? { dir: state.dir === "asc" ? "desc" : "asc" } : { sort: s, dir: "asc" });
    });
  });

  document.addEventListener("keydown", function (ev) {
    if (ev.altKey || ev.ctrlKey || ev.metaKey) return;
    var inField = /^(INPUT|SELECT|TEXTAREA)$/.test(ev.target.tagName);
    var open = $("viewer").classList.contains("open");
    if (ev.key === "Escape") {
      if (open) closeViewer(); else if (inField) ev.target.blur();
      ev.preventDefault();
      return;
    }
    if (inField) { if (ev.key === "Enter" || ev.key === "ArrowDown") { ev.target.blur(); ev.preventDefault(); } return; }
    if (hooks.key && hooks.key(ev, view[selected] || null)) { ev.preventDefault(); return; }
    var page = Math.max(1, Math.floor(window.innerHeight / ROW) - 1);
    var step = { ArrowDown: 1, j: 1, ArrowUp: -1, k: -1, PageDown: page, PageUp: -page };
    if (open) { step.ArrowRight = 1; step.ArrowLeft = -1; }
    if (step[ev.key] !== undefined) { select(selected < 0 ? 0 : selected + step[ev.key], true); ev.preventDefault(); }
    else if (ev.key === "Home") { select(0, true); ev.preventDefault(); }
    else if (ev.key === "End") { select(view.length - 1, true); ev.preventDefault(); }
    else if (ev.key === "Enter" || ev.key === "o" || ev.key === " ") { if (open) closeViewer(); else if (selected >= 0) openViewer(); ev.preventDefault(); }
    else if (ev.key === "/") { $("search").focus(); ev.preventDefault(); }
    else if (ev.key === "r") { set({ review: state.review === "yes" ? "" : "yes" }); ev.preventDefault(); }
  });
  window.addEventListener("hashchange", function () { state = readHash(); applyView(); });

  window.talvikPage = {
    data: data, entries: entries, hooks: hooks, esc: esc,
    current: function () { return view[selected] || null; },
    redraw: function () { rows.forEach(function (r) { r.index = -1; }); draw(); },
    refilter: applyView
  };

  state = readHash();
  selected = 0;
  placeHead();
  applyView();

  // For scripts that drive the page (the tests, a batch tool): what it shows.
  window.talvikReport = {
    ready: true,
    total: entries.length,
    shown: function () { return view.length; },
    order: function () { return view.map(function (e) { return e.file; }); },
    entry: function (file) { return entries.filter(function (e) { return e.file === file; })[0] || null; },
    selected: function () { return view[selected] ? view[selected].file : null; },
    viewerOpen: function () { return $("viewer").classList.contains("open"); },
    state: function () { return JSON.parse(JSON.stringify(state)); },
    set: set,
    readyMs: performance.now()
  };
})();
