/*
 * Takes a connection up or down between its before and after events, leaving the real work to the
 * subclass, and on the way down closes the registered datasets while the connection still stands.
 */
#include "components/dataset/custom_connection.h"

#include <algorithm>

#include "components/dataset/data_set.h"

namespace tarnix {

void TCustomConnection::SetConnected(bool value) {
  if (value == GetConnected()) return;
  if (value) {
    Fire(BeforeConnect);
    DoConnect();
    Fire(AfterConnect);
    return;
  }
  Fire(BeforeDisconnect);
  // Closing a dataset may unregister it; walk a copy, last registered first.
  const std::vector<TDataSet*> clients = DataSets_;
  for (auto it = clients.rbegin(); it != clients.rend(); ++it) {
    // A client unregistered by an earlier close is skipped without being dereferenced, as it may
    // no longer exist.
    if (std::find(DataSets_.begin(), DataSets_.end(), *it) != DataSets_.end()) CloseClient(**it);
  }
  DoDisconnect();
  Fire(AfterDisconnect);
}

void TCustomConnection::CloseClient(TDataSet& dataSet) {
  dataSet.Close();
}

void TCustomConnection::RegisterClient(TDataSet* dataSet) {
  if (std::find(DataSets_.begin(), DataSets_.end(), dataSet) == DataSets_.end()) {
    DataSets_.push_back(dataSet);
  }
}

void TCustomConnection::UnRegisterClient(TDataSet* dataSet) {
  std::erase(DataSets_, dataSet);
}

}  // namespace tarnix
