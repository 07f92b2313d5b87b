# The page files served by the local server. app.js is joined from the fragments in app_src,
# in this order, and wiki.js from its source; both begin with the generated address fragment
# (addresses.js.in). The other files are served as they stand.
set(QZ_PAGE_DIR ${CMAKE_SOURCE_DIR}/overlay/proto_ui)
set(QZ_PAGE_FILES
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
  wikifind.js
)
set(QZ_APP_FRAGMENT_DIR ${CMAKE_SOURCE_DIR}/overlay/app_src)
set(QZ_APP_FRAGMENTS
  00-core.js
  01-prefs.js
  02-looks.js
  03-status.js
  04-nav.js
  05-refs.js
  06-model.js
  07-views.js
  08-ask.js
  09-signin.js
  10-rules.js
  11-hooks.js
  12-home.js
  13-readers.js
  14-memo-text.js
  15-memo.js
  16-dict.js
  17-settings.js
  18-feedback.js
  19-motion.js
  99-start.js
)
set(QZ_WIKI_SOURCE ${QZ_PAGE_DIR}/wiki.js)
set(QZ_ADDRESS_TEMPLATE ${CMAKE_SOURCE_DIR}/overlay/addresses.js.in)
# The bubble page and the host-bridge script, served outside the page folder.
set(QZ_FRAME_DIR ${CMAKE_SOURCE_DIR}/overlay/frame)
set(QZ_FRAME_FILES bubble.html qwebchannel.js)
