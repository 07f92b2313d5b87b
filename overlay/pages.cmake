# The page files served by the local server, as they stand, and the generated address module
# (addresses.js, from addresses.js.in). The main page's script is the module app.js with the
# modules of app/ it imports; wiki.js and wikifind.js are modules too.
set(QZ_PAGE_DIR ${CMAKE_SOURCE_DIR}/overlay/proto_ui)
set(QZ_PAGE_SCRIPTS
  app.js
  app/00-core.js
  app/01-prefs.js
  app/02-looks.js
  app/03-status.js
  app/04-nav.js
  app/05-refs.js
  app/06-model.js
  app/07-views.js
  app/08-ask.js
  app/09-signin.js
  app/10-rules.js
  app/11-hooks.js
  app/12-home.js
  app/13-readers.js
  app/14-memo-text.js
  app/15-memo.js
  app/16-dict.js
  app/17-settings.js
  app/18-feedback.js
  app/19-motion.js
  app/99-start.js
  wiki.js
  wikifind.js
)
set(QZ_PAGE_FILES
  ${QZ_PAGE_SCRIPTS}
  app.css
  design.css
  index.html
  logo_tb.svg
  memo.css
  memo.html
  motion.css
  raccoon.webp
  servers.json
  srv/ru1.svg srv/ru2.svg srv/ru3.svg srv/ru4.svg srv/ru5.svg srv/ru6.svg
  srv/ru7.svg srv/ru8.svg srv/ru9.svg srv/ru10.svg srv/ru11.svg srv/ru12.svg
  srv/ru13.svg srv/ru14.svg srv/ru15.svg srv/ru16.svg srv/ru17.svg srv/ru18.svg
  sv.png
  tray.png
)
set(QZ_ADDRESS_TEMPLATE ${QZ_PAGE_DIR}/addresses.js.in)
# The bubble page and the host-bridge script, served outside the page folder.
set(QZ_FRAME_DIR ${CMAKE_SOURCE_DIR}/overlay/frame)
set(QZ_FRAME_FILES bubble.html qwebchannel.js)
