"use strict";
// Deciding on the page: right or wrong, the hand, the palm rectangle
// corrected by dragging its corners, a note. The decisions live in the
// browser's local storage under a key of this page's own, and "Save
// decisions" downloads them as talvik-review.json for `talvik apply`.
(function () {
  var page = window.talvikPage;
  if (!page) return;
  var $ = function (id) { return document.getElementById(id); };
  var data = page.data, entries = page.entries, esc = page.esc;
  var HANDS = ["left", "right", "none"];

  // One key per page: the batch's folder, time and size tell pages apart,
  // and every page opened from the disk shares one storage.
  var storageKey = "talvik-review:" + [data.folder || "", data.created || "", entries.length].join("|");
  function keyOf(e) {
    var r = recordOf(e);
    return e.file + "\u0000" + (r.record === undefined || r.record === null ? "" : String(r.record));
  }
  function recordOf(e) { return (data.images[e.index] && data.images[e.index].record) || {}; }

  var decisions = {};
  try {
    var kept = JSON.parse(localStorage.getItem(storageKey) || "{}");
    if (kept && typeof kept === "object") decisions = kept;
  } catch (err) { decisions = {}; }
  var byKey = {};
  entries.forEach(function (e) { byKey[keyOf(e)] = e; });
  var decidedCount = 0;
  Object.keys(decisions).forEach(function (k) {
    if (!byKey[k] || !decisions[k] || typeof decisions[k] !== "object") delete decisions[k];
    else if (decisions[k].verdict) decidedCount++;
  });

  function store() {
    try { localStorage.setItem(storageKey, JSON.stringify(decisions)); } catch (err) { /* full or refused: kept for this visit */ }
  }
  function counts() {
    $("decisions").textContent = decidedCount + " decided, " + (entries.length - decidedCount) + " left";
  }
  function decisionOf(e, create) {
    var k = keyOf(e);
    if (!decisions[k] && create) {
      decisions[k] = { verdict: null, hand: e.hand || "none", corners: null, note: "", time: null };
    }
    return decisions[k] || null;
  }
  function changed(e, d, wasDecided) {
    d.time = new Date().toISOString();
    decidedCount += (d.verdict ? 1 : 0) - (wasDecided ? 1 : 0);
    store();
    counts();
    page.redraw();
    if ($("viewer").classList.contains("open") && page.current() === e) showDecision(e);
  }

  page.hooks.decided = function (e) { var d = decisions[keyOf(e)]; return !!(d && d.verdict); };
  page.hooks.row = function (e) {
    var d = decisions[keyOf(e)];
    if (!d) return "";
    var words = [d.verdict ? d.verdict : "undecided", d.hand + " hand"];
    if (d.corners) words.push("rectangle corrected");
    return '<span class="decision ' + (d.verdict || "") + '">' + esc(words.join(", ")) + "</span>";
  };
  page.hooks.key = function (ev, e) {
    if (ev.key === "u") { page.refilterTo({ review: "undecided" }); return true; }
    if (!e) return false;
    var d, was;
    if (ev.key === "y" || ev.key === "n") {
      d = decisionOf(e, true);
      was = !!d.verdict;
      d.verdict = ev.key === "y" ? "right" : "wrong";
      changed(e, d, was);
      return true;
    }
    if (ev.key === "h") {
      d = decisionOf(e, true);
      d.hand = HANDS[(HANDS.indexOf(d.hand) + 1) % HANDS.length];
      changed(e, d, !!d.verdict);
      return true;
    }
    if (ev.key === "x") {
      d = decisions[keyOf(e)];
      if (!d) return true;
      delete decisions[keyOf(e)];
      decidedCount -= d.verdict ? 1 : 0;
      store();
      counts();
      page.redraw();
      if ($("viewer").classList.contains("open")) showDecision(e);
      return true;
    }
    return false;
  };
  page.refilterTo = function (change) {
    var select = $("review");
    select.value = select.value === change.review ? "" : change.review;
    select.dispatchEvent(new Event("change"));
  };

  // The large view: the decision, the note, and the rectangle over the
  // picture with a handle on each corner.
  var editing = null;  // the entry in the viewer
  function showDecision(e) {
    var d = decisions[keyOf(e)];
    $("vdecision").textContent = d ? (d.verdict || "undecided") + ", " + d.hand + " hand" + (d.corners ? ", corrected" : "") : "not decided";
    $("vnote").value = d ? d.note : "";
    drawRectangle();
  }
  function cornersOf(e) {
    var d = decisions[keyOf(e)];
    if (d && d.corners) return d.corners;
    var r = recordOf(e);
    return Array.isArray(r.corners) && r.corners.length === 4 ? r.corners : null;
  }
  function scaleOf(e) {
    var img = $("voverlay"), r = recordOf(e);
    return img.naturalWidth && r.width ? img.clientWidth / r.width : 0;
  }
  function drawRectangle() {
    var svg = $("vedit"), e = editing, img = $("voverlay");
    svg.innerHTML = "";
    if (!e) return;
    var c = cornersOf(e), s = scaleOf(e);
    if (!c || !s) return;
    svg.setAttribute("width", img.clientWidth);
    svg.setAttribute("height", img.clientHeight);
    svg.style.left = img.offsetLeft + "px";
    svg.style.top = img.offsetTop + "px";
    var ns = "http://www.w3.org/2000/svg";
    var poly = document.createElementNS(ns, "polygon");
    poly.setAttribute("points", c.map(function (p) { return p[0] * s + "," + p[1] * s; }).join(" "));
    svg.appendChild(poly);
    c.forEach(function (p, i) {
      var h = document.createElementNS(ns, "circle");
      h.setAttribute("cx", p[0] * s);
      h.setAttribute("cy", p[1] * s);
      h.setAttribute("r", 7);
      h.setAttribute("data-corner", i);
      svg.appendChild(h);
    });
  }
  page.hooks.viewer = function (e) {
    editing = e;
    showDecision(e);
  };
  $("voverlay").addEventListener("load", drawRectangle);
  window.addEventListener("resize", drawRectangle);
  $("vnote").addEventListener("input", function () {
    if (!editing) return;
    var d = decisionOf(editing, true);
    d.note = this.value;
    changed(editing, d, !!d.verdict);
  });

  // Dragging corner k: the opposite corner stays, the two neighbours slide
  // along the rectangle's sides so that it stays a rectangle of the same
  // turn, and no side becomes shorter than a pixel or turns over (the
  // order of the corners stays that of the answer's).
  function moved(c, k, x, y) {
    var o = c[(k + 2) % 4], a = c[(k + 1) % 4], b = c[(k + 3) % 4];
    function unit(p) { var l = Math.hypot(p[0] - o[0], p[1] - o[1]); return l > 0 ? [(p[0] - o[0]) / l, (p[1] - o[1]) / l] : null; }
    var ua = unit(a), ub = unit(b);
    if (!ua || !ub) return c;
    var dx = x - o[0], dy = y - o[1];
    var la = Math.max(1, dx * ua[0] + dy * ua[1]), lb = Math.max(1, dx * ub[0] + dy * ub[1]);
    var out = c.map(function (p) { return [p[0], p[1]]; });
    out[(k + 1) % 4] = [o[0] + la * ua[0], o[1] + la * ua[1]];
    out[(k + 3) % 4] = [o[0] + lb * ub[0], o[1] + lb * ub[1]];
    out[k] = [o[0] + la * ua[0] + lb * ub[0], o[1] + la * ua[1] + lb * ub[1]];
    return out;
  }
  var drag = null;
  $("vedit").addEventListener("mousedown", function (ev) {
    var corner = ev.target.getAttribute && ev.target.getAttribute("data-corner");
    if (corner === null || corner === undefined || !editing) return;
    drag = { k: Number(corner), start: cornersOf(editing) };
    ev.preventDefault();
  });
  window.addEventListener("mousemove", function (ev) {
    if (!drag || !editing) return;
    var s = scaleOf(editing), box = $("vedit").getBoundingClientRect();
    if (!s) return;
    var d = decisionOf(editing, true);
    d.corners = moved(drag.start, drag.k, (ev.clientX - box.left) / s, (ev.clientY - box.top) / s);
    drawRectangle();
  });
  window.addEventListener("mouseup", function () {
    if (!drag || !editing) return;
    drag = null;
    var d = decisionOf(editing, true);
    changed(editing, d, !!d.verdict);
  });

  // A transaction's record by its index (the run's JSON gives the record as
  // an object); null for an image of its own.
  function recordName(r) {
    var rec = r.record;
    if (rec === undefined || rec === null) return null;
    return String(typeof rec === "object" ? rec.index : rec);
  }
  function reviewFile() {
    var images = [];
    entries.forEach(function (e) {
      var d = decisions[keyOf(e)];
      if (!d || !d.verdict) return;
      var r = recordOf(e), item = data.images[e.index] || {};
      images.push({
        // The image as the run named it: a row of a transaction's record
        // adds the record to its name, and the record is its own member.
        file: r.file !== undefined && r.file !== null ? String(r.file) : e.file,
        record: recordName(r),
        verdict: d.verdict, hand: d.hand, corners: d.corners || null, note: d.note || "", time: d.time,
        run: { mirrored: !!r.mirrored, inverted: !!r.inverted, corners: Array.isArray(r.corners) ? r.corners : null,
               palm: typeof item.palm === "string" ? item.palm : null, width: r.width || null, height: r.height || null }
      });
    });
    return JSON.stringify({ talvikReview: 1, folder: data.folder || null, created: data.created || null,
                            saved: new Date().toISOString(), images: images }, null, 1);
  }
  $("save").addEventListener("click", function () {
    var url = URL.createObjectURL(new Blob([reviewFile()], { type: "application/json" }));
    var a = document.createElement("a");
    a.href = url;
    a.download = "talvik-review.json";
    document.body.appendChild(a);
    a.click();
    setTimeout(function () { URL.revokeObjectURL(url); a.remove(); }, 1000);
  });

  counts();
  page.redraw();
  if ($("review").value === "undecided") page.refilter();
  window.talvikReport.reviewFile = reviewFile;
  window.talvikReport.decided = function () { return decidedCount; };
})();
