-- The transaction detail reports' titles and the headings no window defines. Their other
-- headings are the texts of the ids they share with the browsers, the stock and
-- operations windows and the sum reports (2356, 2900, 2903, 3000, 3832).
INSERT OR IGNORE INTO HUBROM (ID, English) VALUES
  (284, 'Oil usage by stop code (periodic)'),
  (2800, 'Periodic oil usage by grade(s)'),
  (2810, 'Periodic oil usage by user(s)'),
  (2820, 'Periodic oil usage by Jobs'),
  (2830, 'Oil usage by transaction (periodic)'),
  (2840, 'Oil usage by reel (periodic)'),
  (2846, 'Oil usage by stop code (periodic)'),
  (2901, 'Total number of transactions:'),
  (2910, 'Oil usage by reel'),
  (2920, 'Oil usage by sphere'),
  (2922, 'Oil usage by sphere (periodic)');
