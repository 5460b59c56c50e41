// TCustomConnection: the base of a connection component (a database). It has a Connected
// flag with before/after connect and disconnect events and keeps the datasets registered
// with it; disconnecting closes them, last registered first. Subclasses do the work in
// DoConnect / DoDisconnect. Datasets are links, never owned. The owner's thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace tarnix {

class TDataSet;

class TCustomConnection {
 public:
  using TNotifyEvent = std::function<void(TCustomConnection&)>;

  TCustomConnection() = default;
  virtual ~TCustomConnection() = default;
  TCustomConnection(const TCustomConnection&) = delete;
  TCustomConnection& operator=(const TCustomConnection&) = delete;

  bool Connected() const { return GetConnected(); }
  void SetConnected(bool value);
  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }

  void RegisterClient(TDataSet* dataSet);
  void UnRegisterClient(TDataSet* dataSet);
  std::size_t DataSetCount() const { return DataSets_.size(); }
  TDataSet* DataSets(std::size_t i) const { return DataSets_[i]; }

  TNotifyEvent BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;

 protected:
  virtual bool GetConnected() const = 0;
  virtual void DoConnect() = 0;
  virtual void DoDisconnect() = 0;
  // How a registered dataset is closed when the connection goes.
  virtual void CloseClient(TDataSet& dataSet);
  void Fire(const TNotifyEvent& event) {
    if (event) event(*this);
  }

 private:
  std::vector<TDataSet*> DataSets_;
};

}  // namespace tarnix
