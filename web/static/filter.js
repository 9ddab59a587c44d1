// Search as you type in a list of parameters: hides the entries that do not contain the text.
"use strict";
document.addEventListener("DOMContentLoaded", function () {
  document.querySelectorAll("input.filter").forEach(function (input) {
    var list = input.parentElement.querySelector(".choices");
    if (!list) return;
    input.addEventListener("input", function () {
      var needle = input.value.trim().toLowerCase();
      list.querySelectorAll("label").forEach(function (label) {
        var hit = needle === "" || label.textContent.toLowerCase().indexOf(needle) >= 0;
        label.hidden = !hit;
      });
    });
  });
});
