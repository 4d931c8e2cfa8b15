-- The texts every record form and browser of the manager shares: the error reports of
-- its commands and the captions of its Refresh and Close buttons.
INSERT OR IGNORE INTO HUBROM (ID, English) VALUES
  (700, 'There is no record to edit.'),
  (701, 'Edit record'),
  (702, 'There is no current record.'),
  (703, 'Update or delete record'),
  (704, 'The database refused the change'),
  (705, 'Error'),
  (2140, '&Refresh'),
  (2150, '&Close');
