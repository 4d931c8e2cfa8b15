-- The texts every printed report's frame shows: the creation line, the period line and
-- the page label. Each report adds its own titles and headings in a file of its own.
INSERT OR IGNORE INTO HUBROM (ID, English) VALUES
  (1401, 'Report created:'),
  (1402, 'From:'),
  (1403, 'to:'),
  (3010, 'Page');
