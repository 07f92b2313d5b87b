# The page files served by the local server, as they stand, and the generated address module
# (addresses.js, from addresses.js.in). The main page's script is the module app.js with the
# modules of app/ it imports; wiki.js and wikifind.js are modules too.
set(QZ_PAGE_DIR ${CMAKE_SOURCE_DIR}/overlay/proto_ui)
set(QZ_PAGE_SCRIPTS
  app.js
  app/core.js
  app/prefs.js
  app/looks.js
  app/status.js
  app/nav.js
  app/refs.js
  app/model.js
  app/views.js
  app/ask.js
  app/signin.js
  app/rules.js
  app/hooks.js
  app/home.js
  app/readers.js
  app/memo-text.js
  app/memo.js
  app/dict.js
  app/settings.js
  app/feedback.js
  app/motion.js
  app/bind.js
  app/drop.js
  app/lawdata.js
  app/actions.js
  app/start.js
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
