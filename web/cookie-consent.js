// Cookie consent banner and dialog.
(function () {
  'use strict';
})();
