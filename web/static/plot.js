// The plot of the "Verlauf" page: fetches the data the page names and draws them with
// dygraphs (zoom by dragging, pan with shift, value and date under the pointer). Days
// without a value are gaps; a second unit gets the right axis.
"use strict";
(function () {
  function germanNumber(value) {
    if (value === null || value === undefined || isNaN(value)) return "";
    var text = String(Math.round(value * 1e6) / 1e6);
    return text.replace(".", ",");
  }
  // The same colours as .series.s0 ... .s7 in app.css.
  var COLORS = ["#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e", "#8c564b", "#e377c2", "#17becf"];
  function two(n) { return (n < 10 ? "0" : "") + n; }
  function germanDate(ms) {
    var d = new Date(ms);
    return two(d.getDate()) + "." + two(d.getMonth() + 1) + "." + d.getFullYear();
  }
  function axisDate(d, granularity) {
    if (granularity >= Dygraph.MONTHLY) return two(d.getMonth() + 1) + "." + d.getFullYear();
    return two(d.getDate()) + "." + two(d.getMonth() + 1) + ".";
  }
  function show(element, data) {
    var rows = data.rows.map(function (row) {
      var p = row[0].split("-");
      return [new Date(+p[0], +p[1] - 1, +p[2])].concat(row.slice(1));
    });
    var series = {};
    var rightUnit = null;
    data.labels.slice(1).forEach(function (label, i) {
      if (data.axes[i] === "y2") {
        series[label] = { axis: "y2" };
        rightUnit = data.units[i];
      }
    });
    var leftUnit = data.units.length ? data.units[0] : "";
    // The legend is built from classes, not inline styles (the pages allow no inline style).
    function legend(d) {
      var html = d.x == null ? "" : "<b>" + germanDate(d.x) + "</b><br>";
      d.series.forEach(function (s, i) {
        if (!s.isVisible) return;
        var value = d.x == null ? "" : ": " + (s.y == null || isNaN(s.y) ? "kein Wert" : germanNumber(s.y));
        html += "<span class=\"series s" + i + "\">&#9632; " + s.labelHTML + value + "</span><br>";
      });
      return html;
    }
    var options = {
      labels: data.labels,
      series: series,
      connectSeparatedPoints: false,
      drawPoints: rows.length <= 100,
      legend: "always",
      legendFormatter: legend,
      labelsDiv: document.getElementById("legend"),
      colors: COLORS.slice(0, data.labels.length - 1),
      ylabel: leftUnit,
      axes: {
        x: { valueFormatter: germanDate, axisLabelFormatter: axisDate },
        y: { valueFormatter: germanNumber, axisLabelFormatter: germanNumber },
        y2: { valueFormatter: germanNumber, axisLabelFormatter: germanNumber, independentTicks: true }
      }
    };
    if (rightUnit !== null) options.y2label = rightUnit;
    if (rows.length === 0) {
      element.textContent = "Keine Daten im gewählten Zeitraum.";
      return;
    }
    var graph = new Dygraph(element, rows, options);
    window.karstellPlot = { data: data, graph: graph };
  }
  document.addEventListener("DOMContentLoaded", function () {
    var element = document.getElementById("plot");
    if (!element) return;
    fetch(element.dataset.src, { credentials: "same-origin" })
      .then(function (response) {
        if (!response.ok) return response.text().then(function (t) { throw new Error(t); });
        return response.json();
      })
      .then(function (data) { show(element, data); })
      .catch(function (error) {
        element.classList.add("failed");
        element.textContent = "Die Daten konnten nicht geladen werden: " + error.message;
      });
  });
})();
