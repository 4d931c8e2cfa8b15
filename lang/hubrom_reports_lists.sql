-- The system lists' texts that no window defines: the stock report's title and the work
-- order and preset lists' headings. Their other headings are the texts of the browsers'
-- and the record windows' ids they share.
INSERT OR IGNORE INTO HUBROM (ID, English) VALUES
  (2304, 'Part no.:'),
  (2305, 'WO number:'),
  (2306, 'Allocated volume:'),
  (2307, 'Dispensed volume:'),
  (2610, 'Stock report'),
  (3020, 'Status:'),
  (4001, 'PresetCode:'),
  (4003, 'ReelNo:'),
  (4005, 'Function:'),
  (4006, 'Info:');
